// The MPEG unit's open-error question ("Error openning file: " and the path,
// with Cancel, Retry and Ignore), asked through the program's dialogs.
#pragma once

class QWidget;

namespace app {
class UserDialogs;
}

namespace tagedit {

// Makes every failed analysis of the MPEG unit ask `dialogs` (which must
// outlive the prompt, or be replaced by another call first); the box's
// parent is the active window at the time it is asked.
void InstallOpenErrorPrompt(app::UserDialogs& dialogs);
// Takes the prompt away again: failed analyses then answer Cancel silently.
void RemoveOpenErrorPrompt();

}  // namespace tagedit
