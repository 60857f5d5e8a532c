// The bytes a later start hands to the running player: what a request
// becomes on the wire and back, however the connection cuts it, how long
// lists are split, and which bytes are no request at all.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Handover.h"

namespace {

using app::Handover;
using app::HandoverReader;
using Kind = Handover::Kind;
using Status = HandoverReader::Status;
using Names = std::vector<std::string>;

// Reads `bytes` in pieces of `piece` bytes, as a connection may hand them.
HandoverReader ReadInPieces(std::string_view bytes, std::size_t piece) {
  // The reader keeps its state between feeds, so a line or an escape may begin in one piece and
  // end in the next. `piece` must be above zero, or the loop would never move on.
  HandoverReader reader;
  // Feeding stops once the reader is Done or Broken, so later pieces never reach it; `substr`
  // shortens the last piece to what is left.
  for (std::size_t at = 0; at < bytes.size() && reader.Current() == Status::More; at += piece)
    reader.Feed(bytes.substr(at, piece));
  return reader;
}

TEST(Handover, NamesOfAnyBytesComeBackWhole) {
  // The names hold what the wire format uses itself: line ends, a percent sign before two hex
  // digits, and whole names that read like an `end` or `name` line. The name with the NUL is built
  // with its length, 8, since a plain literal would end at the NUL.
  const Handover requests[] = {
      {Kind::Raise, {}},
      {Kind::Play, {"/m/a.mp3", "file:///m/My%20Song.flac"}},
      {Kind::Enqueue,
       {"/m/new\nline", "/m/cr\r", std::string("/m/nul\0x", 8), "/m/%41 not an escape", "/m/\x7f\x1f\xff\xc3\xa9",
        "/m/end", "end", "name /x"}},
  };
  for (const Handover& request : requests) {
    const std::vector<std::string> wire = app::EncodeHandover(request);
    ASSERT_EQ(wire.size(), 1u);
    // Nothing but the line ends is a control byte on the wire.
    for (const char c : wire[0]) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f));
    // One byte at a time cuts inside each line and escape, seven cuts at shifting places, and the
    // full size gives the request in one feed.
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), wire[0].size()}) {
      const HandoverReader reader = ReadInPieces(wire[0], piece);
      ASSERT_EQ(reader.Current(), Status::Done) << wire[0];
      EXPECT_EQ(reader.Request(), request) << "pieces of " << piece;
    }
  }
}

// Names over the limit of a request go in further ones that only add; a
// name that cannot be one is left out.
TEST(Handover, LongListsAreSplitAndImpossibleNamesLeftOut) {
  struct Row {
    const char* what;
    std::size_t count, length;  // names of `length` bytes each
    std::size_t requests;
  };
  // The first two rows follow the limit's constant, while the last two carry plain numbers (400
  // names of 15,000 bytes make 6,000,000), so their request counts hold only for the present
  // limits.
  const Row rows[] = {
      {"at the count", app::MaxHandedNames, 20, 1},
      {"one over the count", app::MaxHandedNames + 1, 20, 2},
      {"over the bytes", 400, 15'000, 2},
      {"far over both", 25'000, 300, 3},
  };
  for (const Row& r : rows) {
    Handover request{Kind::Play, {}};
    for (std::size_t i = 0; i < r.count; ++i) {
      // The index makes each name different, so a lost, doubled or misplaced one shows in the
      // comparison at the end. With i = 7 and a length of 20 the name is "/7%" and 17 times 'x'.
      std::string name = "/" + std::to_string(i) + "%";
      name.resize(r.length, 'x');
      request.names.push_back(name);
    }
    const std::vector<std::string> wire = app::EncodeHandover(request);
    EXPECT_EQ(wire.size(), r.requests) << r.what;
    Names names;
    for (std::size_t i = 0; i < wire.size(); ++i) {
      EXPECT_LE(wire[i].size(), app::MaxHandoverBytes) << r.what;
      const HandoverReader reader = ReadInPieces(wire[i], 65536);
      ASSERT_EQ(reader.Current(), Status::Done) << r.what << ", request " << i;
      EXPECT_EQ(reader.Request().kind, i == 0 ? Kind::Play : Kind::Enqueue) << r.what;
      names.insert(names.end(), reader.Request().names.begin(), reader.Request().names.end());
    }
    // Joined in the order of the requests, the names must equal the whole list, order included.
    EXPECT_TRUE(names == request.names) << r.what;
  }

  // The slash makes this one byte longer than the limit; `substr(1)` below drops it and leaves a
  // name of exactly the limit, which must be kept.
  const std::string tooLong = "/" + std::string(app::MaxHandedName, 'x');
  const std::vector<std::string> wire =
      app::EncodeHandover({Kind::Enqueue, {"", tooLong, "/m/a", tooLong.substr(1)}});
  ASSERT_EQ(wire.size(), 1u);
  const HandoverReader reader = ReadInPieces(wire[0], 4096);
  ASSERT_EQ(reader.Current(), Status::Done);
  EXPECT_EQ(reader.Request(), (Handover{Kind::Enqueue, {"/m/a", tooLong.substr(1)}}));
  // Nothing to add: the window only comes forward.
  EXPECT_EQ(app::EncodeHandover({Kind::Enqueue, {""}}), app::EncodeHandover({Kind::Raise, {}}));
}

TEST(Handover, AnythingElseBreaksTheRequest) {
  const std::string play = "korvalen-player 1 play\n";
  // "name " and three bytes for each byte of the longest name, the length when every byte is
  // escaped: 6 + 3 * MaxHandedName - 1 = 5 + 3 * MaxHandedName.
  const std::string longest = "name /" + std::string(3 * app::MaxHandedName - 1, 'a');
  std::string tooManyNames = play;
  // `<=` gives one name more than the limit. No `end` line follows, so the count alone must break
  // the request.
  for (std::size_t i = 0; i <= app::MaxHandedNames; ++i) tooManyNames += "name /a\n";
  std::string tooManyBytes = play;
  while (tooManyBytes.size() <= app::MaxHandoverBytes) tooManyBytes += longest.substr(0, 8000) + "\n";
  struct Row {
    // A std::string keeps the NUL bytes that some rows hold.
    const char* what;
    std::string bytes;
    Status status;
  };
  const Row rows[] = {
      {"header alone", play, Status::More},
      {"header, no end yet", play + "name /a\nname /b", Status::More},
      {"bytes after the end are not read", play + "end\n\xff junk", Status::Done},
      {"longest name line", play + longest, Status::More},
      {"junk", "GET / HTTP/1.0\n", Status::Broken},
      {"empty line", "\n", Status::Broken},
      {"end first", "end\n", Status::Broken},
      {"the old request", "activate\n", Status::Broken},
      {"another version", "korvalen-player 2 play\nend\n", Status::Broken},
      {"kind unknown", "korvalen-player 1 delete\nend\n", Status::Broken},
      {"header with a carriage return", "korvalen-player 1 play\r\nend\r\n", Status::Broken},
      {"header, then junk", play + "name /a\n\x01\x02junk\n", Status::Broken},
      {"a name in a raise", "korvalen-player 1 raise\nname /a\nend\n", Status::Broken},
      {"line of neither kind", play + "nam /a\n", Status::Broken},
      {"raw control byte", play + "name /a\tb\n", Status::Broken},
      {"raw NUL", play + std::string("name /a\0b\n", 10), Status::Broken},
      {"escape in lower case", play + "name /a%0a\n", Status::Broken},
      {"escape cut short", play + "name /a%4\n", Status::Broken},
      {"escape not hex", play + "name /a%G0\n", Status::Broken},
      {"line over its limit", play + longest + "a", Status::Broken},
      {"10 MB without a newline", play + "name /" + std::string(10 << 20, 'a'), Status::Broken},
      {"too many names", tooManyNames, Status::Broken},
      {"too many bytes", tooManyBytes, Status::Broken},
  };
  for (const Row& r : rows) {
    // The size plus one hands over the whole row in a single feed.
    EXPECT_EQ(ReadInPieces(r.bytes, r.bytes.size() + 1).Current(), r.status) << r.what;
    // The verdict must not depend on the cuts. For the row with bytes after the end, header and
    // `end` line make 23 + 4 = 27 bytes, so nine pieces reach Done and the junk is never fed; only
    // the single feed above puts it before the reader.
    EXPECT_EQ(ReadInPieces(r.bytes, 3).Current(), r.status) << r.what << ", in pieces";
  }
  // Broken stays broken, whatever comes after.
  HandoverReader reader;
  // Feed is called directly because ReadInPieces would stop at Broken and never offer the valid
  // request that follows.
  EXPECT_EQ(reader.Feed("junk\n"), Status::Broken);
  EXPECT_EQ(reader.Feed(play + "end\n"), Status::Broken);
  EXPECT_TRUE(reader.Request().names.empty());
}

}  // namespace
