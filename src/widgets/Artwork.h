// The program's own pictures and its click sound, all drawn or computed in
// code at run time: nothing is loaded from outside.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <cstdint>
#include <vector>

namespace app {

// The pictures of the main window's image list, by index (16 x 16):
//  0 green note (every play list row)   1 restore window      2 exit
//  3 red triangle pointing down         4 green triangle pointing up
//  6 open folder                       10 clear list          12 folder
// 13 remove entries                    20 options             21 arrow up
// 22 arrow down                        24 add                 25 delete
// 26 sort / shuffle                    28 tag                 32 save (disk)
// 33 play                              34 pause               35 stop
// 36 play list                         37 next                38 previous
// Other indices give a null icon.
QIcon ImageListIcon(int index);

// The tile repeated over the windows' backgrounds (dark, quiet pattern).
// Both are drawn the first time they are asked for and kept for the rest
// of the application's life: windows paint them at every repaint.
QPixmap BackgroundTile();
// The main window's left picture strip: 70 x 300.
QPixmap LeftStrip();
// The program icon (tray, window, desktop entry), drawn at `size` pixels.
QPixmap ProgramIcon(int size);

// The buttons' click: a short sound (well under 0.1 s) as 44100 Hz 16-bit
// stereo frames, left and right interleaved.
const std::vector<std::int16_t>& ClickSoundFrames();

}  // namespace app
