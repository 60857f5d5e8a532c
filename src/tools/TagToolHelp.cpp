#include "TagToolOptions.h"

namespace TagTool {

const char* HelpText() {
  return R"(Usage: korvalen-tag [OPTION]... FILE...
Show the MPEG audio facts and the ID3v1 tag of each FILE, or change the tag.

Options:
  --format TEMPLATE  print TEMPLATE expanded for each file, one line per file,
                     instead of the block of facts (see "Templates" below)
  --title TEXT       write TEXT as the title (at most 30 characters)
  --artist TEXT      write TEXT as the artist (at most 30 characters)
  --album TEXT       write TEXT as the album (at most 30 characters)
  --year TEXT        write TEXT as the year (at most 4 characters)
  --comment TEXT     write TEXT as the comment (at most 30 characters; with a
                     track number other than 0 the 30th character is lost)
  --track N          write the album track number N (0 to 255; 0 = none)
  --genre N|NAME     write the genre code N (0 to 255; 255 = none) or the code
                     of the genre NAME, in any letter case, e.g. "hard rock"
  --remove           remove the ID3v1 tag (not together with the options above)
  -h, --help         show this text and exit
      --version      show the version and exit
  --                 end of options: every argument after it is a file
Every option also takes its value as --option=VALUE.

Writing the tag: the fields that are not given keep the file's current tag
values; a file without a tag starts from empty texts, track 0 and genre 255.
Texts are taken as UTF-8 and stored as Latin-1, as ID3v1 holds them: a text
with characters outside Latin-1 is refused, a longer text is cut to its field
(with a warning). Only the last 128 bytes of a file change; a file that holds
no MPEG audio is never changed. After a change the file is shown as it now is.

Output: for each file a block of "key: value" lines, then an empty line:
  file                the file's absolute path
  valid               yes when two consecutive MPEG audio frames were found
  version             MPEG version code: 1 = 1.0, 2 = 2.0, 3 = 2.5, 0 unknown
  layer               layer code: 1 = I, 2 = II, 3 = III, 0 unknown
  sample_rate         Hz
  bit_rate            kbit/s; -1 for a variable bit rate (Xing block)
  mode                0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  duration            play time in whole seconds
  frame_size          bytes per frame (the average for a variable bit rate)
  first_valid_header  byte offset of the first accepted frame
  length              file size in bytes
  padding             padding of the frame used for the facts (0 or 1)
  copyright, original, error_protection   yes or no
  has_tag             yes when the file ends with an ID3v1 tag
  title, artist, album, year, comment     the tag's texts, shown as UTF-8;
                      without a tag the title is the file name and the other
                      texts read "[notag]"
  track               album track number (0 = none)
  genre               genre code (0 to 125 name a genre; 255 = none)

Templates (--format): text in which items between two "%" are replaced:
  %NAME,ALIGN,WIDTH,FILL,CASE%   all but NAME may be left out
    ALIGN  L left, R right, C centre, T none; WIDTH characters wide
           (0 = the macro's own width); FILL the padding character
    CASE   U upper, L lower, C capitalise words, F first letter, N unchanged
  An item without parameters is padded or cut to its macro's width; use ",T"
  (e.g. %T,T%) for the bare value.
  %NL% new line (CR LF)   %TB% tab   %% a percent sign   %233% character 233
  Some macros: %FN% file name, %FP% folder, %T% title, %A% artist, %ALB%
  album, %Y% year, %G% genre name, %TR% track, %D% duration in seconds, %DF%
  duration as m:ss, %BR% bit rate ("VBR" when variable), %SR% sample rate,
  %V% MPEG version, %LY% layer, %M% channel mode, %L% length in bytes,
  %FD% file date, %FT% file time, %GAT% artist and title guessed from the
  tag or from a file name such as "Band - Song.mp3".
  Example: korvalen-tag --format '%GAT,T% (%DF,T%)' *.mp3

Formats are fixed, so the output is the same on every machine: decimal
separator ".", thousands separator ",", time separator ":", short date
yyyy-mm-dd, long time hh:nn:ss (hours 00-23).

Exit status: 0 when every file was read (and changed) as asked; 1 when a file
is missing, cannot be opened or written, or holds no MPEG audio (the other
files are still handled and a message names each such file); 2 for a wrong
command line (nothing is read or written then).
)";
}

}  // namespace TagTool
