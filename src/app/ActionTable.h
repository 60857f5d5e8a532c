// Every command of the main window, as data: one row per action in list
// order. The order matters: a key goes to the first action that carries it.
#pragma once

#include <Qt>

#include <array>
#include <cstddef>

namespace app {

enum class ActionId {
  OpenPlay, Add, Del, Restore, LoadList, SaveList, ClearList, Shuffle, Up, Down, Sort, Options, Exit,
  PlayList, Stop, Play, Pause, Prev, Next, SaveFile, TagEdit, Goto, RemoveNA, RemoveDub, AddFolder,
  PlayFromHere,
};

struct ActionRow {
  ActionId id;
  const char* name;      // "A_" and the command
  const char* category;  // the group the action belongs to
  const char* caption;   // "&&" shows as a literal "&"
  const char* hint;      // tooltip; nullptr for none
  int key;               // QKeyCombination::toCombined(); 0 for none
  int image;             // index into the image list
};

inline constexpr int NoKey = 0;
constexpr int Key(Qt::Key key) { return QKeyCombination(key).toCombined(); }
constexpr int Ctrl(Qt::Key key) { return QKeyCombination(Qt::ControlModifier, key).toCombined(); }

inline constexpr std::array ActionTable = {
    ActionRow{ActionId::OpenPlay, "A_OpenPlay", "Play Control", "Open && play", "Open file and play it Immediately", Ctrl(Qt::Key_O), 6},
    ActionRow{ActionId::Add, "A_Add", "Play List", "Add to list", "Add file(s) to play list", Key(Qt::Key_Insert), 24},
    ActionRow{ActionId::Del, "A_Del", "Play List", "Del from list", "Delete file from play list", Key(Qt::Key_Delete), 25},
    ActionRow{ActionId::Restore, "A_Restore", "Main menu", "Restore main window", "Restore window position", NoKey, 1},
    ActionRow{ActionId::LoadList, "A_LoadList", "Play List", "Load list", "Load play list from file", Ctrl(Qt::Key_L), 6},
    ActionRow{ActionId::SaveList, "A_SaveList", "Play List", "Save list", "Save play list to file", Ctrl(Qt::Key_S), 32},
    ActionRow{ActionId::ClearList, "A_ClearList", "Play List", "Clear list", nullptr, NoKey, 10},
    ActionRow{ActionId::Shuffle, "A_Shuffle", "Play List", "Shuffle list", nullptr, NoKey, 26},
    ActionRow{ActionId::Up, "A_Up", "Play List", "Move up", "Up song in play list", Ctrl(Qt::Key_Up), 21},
    ActionRow{ActionId::Down, "A_Down", "Play List", "Move down", "Down song in play list", Ctrl(Qt::Key_Down), 22},
    ActionRow{ActionId::Sort, "A_Sort", "Play List", "Sort alp..", "Sort list alphabetical", NoKey, 26},
    ActionRow{ActionId::Options, "A_Options", "Main menu", "Options", "Main music player options", Ctrl(Qt::Key_Z), 20},
    ActionRow{ActionId::Exit, "A_Exit", "Main menu", "Exit!", "Stop play and close player", NoKey, 2},
    ActionRow{ActionId::PlayList, "A_PlayList", "Play Control", "Play list", "Play list files in order", Ctrl(Qt::Key_L), 36},
    ActionRow{ActionId::Stop, "A_Stop", "Play Control", "Stop play", nullptr, Ctrl(Qt::Key_S), 35},
    ActionRow{ActionId::Play, "A_Play", "Play Control", "Play song", "Play / Resume selected file in list", NoKey, 33},
    ActionRow{ActionId::Pause, "A_Pause", "Play Control", "Pause play", "Pause play music", Ctrl(Qt::Key_P), 34},
    ActionRow{ActionId::Prev, "A_prev", "Play Control", "Previous song", "Previous song in list", Ctrl(Qt::Key_Left), 38},
    ActionRow{ActionId::Next, "A_next", "Play Control", "Next song", "Next song in list", Ctrl(Qt::Key_Right), 37},
    ActionRow{ActionId::SaveFile, "A_SaveFile", "Main menu", "Save song", "Save song to other file (location)", NoKey, 32},
    ActionRow{ActionId::TagEdit, "A_TagEdit", "Play Control", "Edit MP3 tag", "Edit MP3 tag header", NoKey, 28},
    ActionRow{ActionId::Goto, "A_Goto", "Main menu", "Goto folder", "Goto fold with this file", NoKey, 12},
    ActionRow{ActionId::RemoveNA, "A_RemoveNA", "Play List", "Remove N/A files", "Remove NA files from list", NoKey, 13},
    ActionRow{ActionId::RemoveDub, "A_RemoveDub", "Play List", "Remove Dub. files", "Remove dublicates from list", NoKey, 13},
    ActionRow{ActionId::AddFolder, "A_AddFolder", "Play List", "Add folder…", "Add every song of a folder and its subfolders", Ctrl(Qt::Key_Insert), 24},
    ActionRow{ActionId::PlayFromHere, "A_PlayFromHere", "Play Control", "Play from here", "Play the list from this song on", NoKey, 36},
};

// The table's row for `id`.
const ActionRow& RowOf(ActionId id);

// The menus, as action lists; Separator marks a line between groups.
inline constexpr ActionId Separator = ActionId(-1);
inline constexpr std::array TrayMenuItems = {ActionId::Restore, Separator, ActionId::PlayList, ActionId::Stop,
                                             ActionId::Pause, ActionId::Next, ActionId::Prev, Separator,
                                             ActionId::Exit};
inline constexpr std::array ListMenuItems = {ActionId::PlayFromHere, ActionId::Play, ActionId::PlayList, Separator, ActionId::TagEdit,
                                             ActionId::Goto};
inline constexpr std::array ManageMenuItems = {
    ActionId::Add, ActionId::AddFolder, ActionId::Del, ActionId::LoadList, ActionId::SaveList, ActionId::ClearList, Separator,
    ActionId::Up, ActionId::Down, ActionId::Shuffle, ActionId::Sort, Separator, ActionId::RemoveNA,
    ActionId::RemoveDub};

}  // namespace app
