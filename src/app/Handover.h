// What a later start of the player hands to the one that runs, and how it
// goes over the single-instance socket. Plain C++: the bytes on the wire and
// their limits, without Qt.
//
// A request is lines of bytes, each ended by '\n':
//   korvalen-player 1 play        (or "enqueue", or "raise")
//   name /home/me/Music/a%25b.mp3 (none or more: one name each)
//   end
// A name is the argument as the later start was given it (an absolute path
// or a file:// address). '%', the control bytes (newline, NUL...) and DEL
// are written as "%XX", two upper-case hex digits, so that a name of any
// bytes fits on its line; a line holds no other control byte. The running
// instance answers "ok\n" once it has the whole request and then closes the
// connection: one request per connection. Anything else is no request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct Handover {
  enum class Kind {
    Raise,    // come forward, nothing else
    Play,     // add the names as new last rows and play the first of them
    Enqueue,  // add them, and let what plays go on
  };
  Kind kind = Kind::Raise;
  std::vector<std::string> names;
  bool operator==(const Handover&) const = default;
};

// A name of more bytes than this is no name (four times PATH_MAX: room for
// a file:// address of the longest path, each byte of it escaped).
inline constexpr std::size_t MaxHandedName = 4 * 4096;
// A request holds at most this many names and this many bytes; a later start
// with more sends several requests, the first one's kind and then Enqueue.
inline constexpr std::size_t MaxHandedNames = 10'000;
inline constexpr std::size_t MaxHandoverBytes = std::size_t(4) << 20;
// The running instance's answer to a whole request.
inline constexpr std::string_view HandoverReply = "ok\n";

// The requests that hand over `request`, in the order to send them: one for
// a Raise or for no names, else as many as the limits take. A name that is
// empty or longer than MaxHandedName is left out.
std::vector<std::string> EncodeHandover(const Handover& request);

// Reads one request from the bytes of a connection as they come. The bytes
// it holds are bounded: one line, and the names of one request.
class HandoverReader {
 public:
  enum class Status { More, Done, Broken };
  // Takes the next bytes. Done once the end line was read (the bytes after
  // it are not looked at); Broken for good at the first thing that is not
  // part of a request: an unknown line, a bad escape, a control byte, a
  // line or a request over its limit.
  Status Feed(std::string_view bytes);
  Status Current() const { return status_; }
  // The request, once Done.
  const Handover& Request() const { return request_; }

 private:
  Status TakeLine(std::string_view line);

  Status status_ = Status::More;
  bool headerRead_ = false;
  std::string line_;       // the line read so far, without its end
  std::size_t total_ = 0;  // the bytes of the request so far
  Handover request_;
};

}  // namespace app
