/*
 * Exercises downloads that survive a broken connection: the bytes received so far stay in the
 * destination, and a record beside it holds the address, identity, validator, full length and
 * bytes written. The tests either let the server drop the connection or plant a file and a record
 * by hand, then check which Range headers the server saw, what the destination holds and whether
 * the record is still there. A finished or refused download leaves no record, while an interrupted
 * one that received bytes keeps both files for a later call.
 */
#include "net/http_resume.hpp"

#include <gtest/gtest.h>

#include "support/files/fs.hpp"
#include "testing/flaky_file_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::http {
namespace {

using molvarin::testing::FlakyFile;
using molvarin::testing::LoopbackServer;

// Makes content in which misplaced bytes show up. The step of 7 runs through all 26 letters, and i
// / 251 shifts the run by one letter every 251 bytes, so the text repeats after 251 * 26 = 6526
// bytes and not after 26. Positions 0, 1 and 2 give a, h and o; seed 'A' gives the same in
// capitals.
std::string pattern(size_t n, char seed = 'a') {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 26);
  return s;
}

constexpr size_t kSize = 200 * 1024;

// The short backoff keeps retries fast, and the tests that expect exact byte counts in the record
// run with these settings. The identity "v1" comes from the caller and is separate from the
// validator "\"v1\"", quotes included, which comes from the server's ETag.
ResumeOptions quick(int retries = 3) {
  ResumeOptions o;
  o.identity = "v1";
  o.retries = retries;
  o.backoff = std::chrono::milliseconds(5);
  o.record_every = 1;
  o.record_interval = {};
  return o;
}

TEST(ResumeRecord, RoundTripAndRefusals) {
  ResumeRecord r{"http://127.0.0.1/p.zip", "1.2", "\"abc\"", 1000, 600};
  auto back = parse_resume_record(resume_record_text(r));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->url, r.url);
  EXPECT_EQ(back->identity, r.identity);
  EXPECT_EQ(back->validator, r.validator);
  EXPECT_EQ(back->length, 1000u);
  EXPECT_EQ(back->written, 600u);
  // Refused are empty text, a document that is not an object, an object with members missing, and
  // a negative length.
  for (const char *bad : {"", "[]", "{\"url\":\"x\"}",
                          "{\"url\":\"x\",\"identity\":\"\",\"validator\":\"v\",\"length\":-1,\"written\":0}"})
    EXPECT_FALSE(parse_resume_record(bad).ok()) << bad;
}

// A reply continues the file only with status 206 and a Content-Range that starts at the offset,
// ends at the last byte and names the same total. Range ends are inclusive, so with offset 600 and
// length 1000 the rest is 600-999.
TEST(ResumeRecord, ContinuesAt) {
  struct Case {
    long status;
    const char *range;
    uint64_t offset, length;
    bool ok;
  } cases[] = {
      {206, "bytes 600-999/1000", 600, 1000, true},
      {206, "bytes 0-999/1000", 600, 1000, false},   // starts elsewhere
      {206, "bytes 600-999/1200", 600, 1000, false}, // the file grew
      {206, "bytes 600-799/1000", 600, 1000, false}, // not the rest
      {206, "bytes 600-999/*", 600, 1000, false},
      {206, "items 600-999/1000", 600, 1000, false},
      {206, "", 600, 1000, false},
      {200, "bytes 600-999/1000", 600, 1000, false},
  };
  for (const auto &c : cases) {
    Response r;
    r.status = c.status;
    // The row with an empty range gets no header at all, not an empty one.
    if (*c.range) r.headers.emplace_back("Content-Range", c.range);
    EXPECT_EQ(continues_at(r, c.offset, c.length), c.ok) << c.status << " " << c.range;
  }
}

class HttpResumeTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = molvarin::testing::make_temp_dir("resume");
    dest = dir / "pack.zip";
  }
  void TearDown() override {
    // The overload with an error code does not throw when something cannot be removed.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string url() const { return srv.url("/pack.zip"); }
  // Fetches the fixture's file into dest. When done is given, it collects the byte count of each
  // progress call; the total is ignored.
  Result<ResumeResult> fetch(const ResumeOptions &o, std::vector<uint64_t> *done = nullptr) {
    Request r;
    r.url = url();
    Progress p;
    if (done) p = [done](uint64_t got, std::optional<uint64_t>) { done->push_back(got); };
    return download_resumable(r, dest, p, o);
  }
  std::filesystem::path dir, dest;
  LoopbackServer srv;
};

// One command: the connection drops and the transfer goes on by itself.
TEST_F(HttpResumeTest, DropInsideOneCall) {
  // An empty string in ranges_seen is a request without a Range header. max_sent limits the body
  // bytes of both requests together: a continued transfer may repeat at most one block, while a
  // restarted one costs 122880 bytes plus the whole file, which stays below 2 * kSize.
  struct Case {
    const char *name;
    bool ranges;
    bool change_file; // the file and its ETag change after the drop
    std::vector<std::string> ranges_seen;
    uint64_t max_sent;
  } cases[] = {
      {"ranges honoured", true, false, {"", "bytes=122880-"}, kSize + FlakyFile::kBlock},
      {"ranges ignored", false, false, {"", "bytes=122880-"}, 2 * kSize},
      {"file changed", true, true, {"", "bytes=122880-"}, 2 * kSize},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A server for each row keeps the drops and the seen ranges of one row out of the next; the
    // fixture's srv is not started here.
    LoopbackServer s;
    FlakyFile file(s, "/pack.zip", pattern(kSize));
    s.start();
    file.honour_ranges(c.ranges);
    file.drop_after({120 * 1024}); // 60 %
    // The changed file is 100 bytes longer and in capitals, so an old beginning joined to a new
    // end can never equal it.
    std::string want = c.change_file ? pattern(kSize + 100, 'A') : pattern(kSize);
    if (c.change_file)
      file.before_request([&](size_t n) {
        // Requests count from 0, so the file changes just before the second one, the one that asks
        // for the rest. Its old validator no longer matches, and the server answers with the whole
        // new file.
        if (n == 1) file.set_file(want, "\"v2\"");
      });
    // The rows share dest; clearing it makes the first request of each row go out without a Range.
    discard_partial(dest);
    Request r;
    r.url = s.url("/pack.zip");
    auto got = download_resumable(r, dest, {}, quick());
    ASSERT_TRUE(got.ok()) << got.error();
    // The status is that of the last reply: 206 when only the rest was sent, 200 when the whole
    // file came again.
    EXPECT_EQ(got->response.status, c.ranges && !c.change_file ? 206 : 200);
    EXPECT_TRUE(molvarin::testing::read_text(dest) == want);
    EXPECT_EQ(file.ranges_seen(), c.ranges_seen);
    EXPECT_LE(file.sent(), c.max_sent);
    EXPECT_FALSE(std::filesystem::exists(resume_record_path(dest)));
  }
}

TEST_F(HttpResumeTest, GivesUpAfterThreeRetriesAndKeepsWhatArrived) {
  FlakyFile file(srv, "/pack.zip", pattern(kSize));
  srv.start();
  // Four requests of 20000 bytes give the 80000 expected below. The fifth drop is a spare: one
  // retry too many would also fail, and the request count would show it.
  file.drop_after({20000, 20000, 20000, 20000, 20000});
  auto got = fetch(quick());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(file.ranges_seen().size(), 4u); // the first try and three more
  auto rec = parse_resume_record(molvarin::testing::read_text(resume_record_path(dest)));
  ASSERT_TRUE(rec.ok()) << rec.error();
  EXPECT_EQ(rec->written, 80000u);
  EXPECT_EQ(rec->length, kSize);
  EXPECT_EQ(rec->validator, "\"v1\"");
  // The file must be exactly as long as the record says, or a later call could not continue it.
  EXPECT_EQ(std::filesystem::file_size(dest), 80000u);
}

TEST_F(HttpResumeTest, NoRetryWhenNothingArrived) {
  FlakyFile file(srv, "/pack.zip", pattern(kSize));
  srv.start();
  // The connection drops before the first body byte. Although three retries are allowed, only one
  // request may be seen, because a retry needs some progress first.
  file.drop_after({0, 0});
  EXPECT_FALSE(fetch(quick()).ok());
  EXPECT_EQ(file.ranges_seen().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dest)); // without a record nothing could continue it
}

// A later call (after the launcher was closed or killed) continues the partial file.
TEST_F(HttpResumeTest, LaterCallResumesFromRecordedBytes) {
  FlakyFile file(srv, "/pack.zip", pattern(kSize));
  srv.start();
  file.drop_after({100000});
  // With no retries the call ends at the drop and leaves 100000 bytes and their record, as a
  // closed launcher would.
  ASSERT_FALSE(fetch(quick(0)).ok());
  // A killed process may leave bytes past the last record: they are not trusted.
  ASSERT_TRUE(fs::append_file(dest, "garbage past the record").ok());

  std::vector<uint64_t> done;
  uint64_t told = 0;
  ResumeOptions o = quick();
  o.on_resume = [&](uint64_t from) { told = from; };
  auto got = fetch(o, &done);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->reused, 100000u);
  EXPECT_EQ(told, 100000u);
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.front(), 100000u); // the bar starts where it stopped
  EXPECT_EQ(done.back(), kSize);
  // The request starts at the recorded 100000, not at the file's real length of 100023 with the
  // appended text.
  EXPECT_EQ(file.ranges_seen().back(), "bytes=100000-");
  EXPECT_EQ(molvarin::testing::read_text(dest), pattern(kSize));
  // The first call received 100000 bytes and the second the other 104800, so no byte was sent
  // twice.
  EXPECT_EQ(file.sent(), kSize);
}

// A partial file that is not this download starts over from zero.
TEST_F(HttpResumeTest, ForeignPartialFileStartsOver) {
  // Each row plants a record that must not be continued. The table is built before the server
  // runs, so an empty url stands for the server's own address and is filled in below. The row with
  // a NUL passes its length of 4, since the string would otherwise end at the NUL.
  struct Case {
    const char *name;
    ResumeRecord record;
    size_t file_bytes;
  } cases[] = {
      {"other identity", {"", "v0", "\"v1\"", kSize, 50000}, 50000},
      {"other address", {"http://127.0.0.1:1/other.zip", "v1", "\"v1\"", kSize, 50000}, 50000},
      {"shorter than recorded", {"", "v1", "\"v1\"", kSize, 50000}, 4000},
      {"no validator", {"", "v1", "", kSize, 50000}, 50000},
      // Kept by an earlier version from a hostile reply: none can go back as If-Range.
      {"validator with a bare CR", {"", "v1", "\"v1\"\rX-Evil: 1", kSize, 50000}, 50000},
      {"validator with a line feed", {"", "v1", "\"v1\"\n", kSize, 50000}, 50000},
      {"validator with a NUL", {"", "v1", std::string("\"v\0\"", 4), kSize, 50000}, 50000},
  };
  FlakyFile file(srv, "/pack.zip", pattern(kSize));
  srv.start();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ResumeRecord rec = c.record;
    if (rec.url.empty()) rec.url = url();
    // The planted bytes are all 'x', so a reused beginning would break the comparison with the
    // pattern.
    molvarin::testing::write_text(dest, std::string(c.file_bytes, 'x'));
    molvarin::testing::write_text(resume_record_path(dest), resume_record_text(rec));
    auto got = fetch(quick());
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->reused, 0u);
    EXPECT_EQ(file.ranges_seen().back(), "");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 200 KiB.
    EXPECT_TRUE(molvarin::testing::read_text(dest) == pattern(kSize));
  }
}

// The ETag comes first, weak ones included. If it holds a control character other than a tab, or
// is far too long, Last-Modified takes its place; if that is unusable too, the result is empty,
// and such a download cannot be continued later.
TEST(ResumeValidator, OnlyTextThatCanBeSentBackIsKept) {
  struct Case {
    std::string etag, last_modified, kept;
  } cases[] = {
      {"\"abc\"", "Wed, 21 Oct 2015 07:28:00 GMT", "\"abc\""},
      {"W/\"weak\"", "", "W/\"weak\""},
      {"\"a\rb\"", "Wed, 21 Oct 2015 07:28:00 GMT", "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"\"a\rb\"", "", ""},
      {"\"a\nb\"", "x\x01y", ""},
      {std::string("\"a\0b\"", 5), "", ""},
      {"\"del\x7F\"", "", ""},
      {"\"tab\tinside\"", "", "\"tab\tinside\""},
      {std::string(2000, 'e'), "Wed, 21 Oct 2015 07:28:00 GMT", "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"\"\xE2\x80\x9Cutf8\xE2\x80\x9D\"", "", "\"\xE2\x80\x9Cutf8\xE2\x80\x9D\""}, // obs-text is sendable
  };
  for (const auto &c : cases) {
    Response head;
    head.status = 200;
    // An empty field in the table leaves the header out.
    if (!c.etag.empty()) head.headers.emplace_back("ETag", c.etag);
    if (!c.last_modified.empty()) head.headers.emplace_back("Last-Modified", c.last_modified);
    EXPECT_EQ(validator_of(head), c.kept) << c.etag;
  }
}

// A record far larger than any record is not read: the download starts over and
// the partial files list skips it.
TEST_F(HttpResumeTest, OversizedRecordIsNotRead) {
  FlakyFile file(srv, "/pack.zip", pattern(kSize));
  srv.start();
  molvarin::testing::write_text(dest, std::string(50000, 'x'));
  // Address, identity, validator and sizes all fit, so only the megabyte of spaces after the text
  // can be the reason for starting over.
  ResumeRecord rec{url(), "v1", "\"v1\"", kSize, 50000};
  std::string text = resume_record_text(rec);
  molvarin::testing::write_text(resume_record_path(dest), text + std::string(1 << 20, ' ') /* still valid JSON */);
  EXPECT_TRUE(list_partials(dir).empty());
  auto got = fetch(quick());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->reused, 0u);
  EXPECT_EQ(file.ranges_seen(), std::vector<std::string>{""});
  EXPECT_TRUE(molvarin::testing::read_text(dest) == pattern(kSize));
}

// The server refuses the range (its file shrank under the same ETag): start over.
TEST_F(HttpResumeTest, UnsatisfiableRangeStartsOver) {
  FlakyFile file(srv, "/pack.zip", pattern(1000));
  srv.start();
  // The record claims 5000 of 9000 bytes, but the server's file has only 1000, so the range starts
  // past its end.
  molvarin::testing::write_text(dest, std::string(5000, 'x'));
  molvarin::testing::write_text(resume_record_path(dest), resume_record_text({url(), "v1", "\"v1\"", 9000, 5000}));
  auto got = fetch(quick());
  ASSERT_TRUE(got.ok()) << got.error();
  // The refused range costs one request; the second asks for the whole file within the same call.
  EXPECT_EQ(file.ranges_seen(), (std::vector<std::string>{"bytes=5000-", ""}));
  // The new file is shorter than the 5000 planted bytes, so this also shows that the old end is
  // cut off.
  EXPECT_EQ(molvarin::testing::read_text(dest), pattern(1000));
}

TEST_F(HttpResumeTest, ErrorPageIsWrittenWithoutRecord) {
  srv.server.Get("/pack.zip", [](const httplib::Request &, httplib::Response &res) {
    res.status = 404;
    // The ETag would serve as a validator, yet nothing may remain that takes this page for a part
    // of the pack.
    res.set_header("ETag", "\"e\"");
    res.set_content("not here", "text/plain");
  });
  srv.start();
  auto got = fetch(quick());
  // An error status is still a completed call, and its body goes to dest like any other.
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->response.status, 404);
  EXPECT_EQ(molvarin::testing::read_text(dest), "not here");
  EXPECT_FALSE(std::filesystem::exists(resume_record_path(dest)));
}

// The caller turns a reply down by its head: nothing of the partial file stays.
TEST_F(HttpResumeTest, RefusedHeadLeavesNoPartial) {
  srv.server.Get("/pack.zip", [](const httplib::Request &, httplib::Response &res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  srv.start();
  molvarin::testing::write_text(dest, std::string(5000, 'x'));
  molvarin::testing::write_text(resume_record_path(dest), resume_record_text({url(), "v1", "\"v1\"", 9000, 5000}));
  Request r;
  r.url = url();
  // Returning false stops the transfer before its body is written. That is not an error: the call
  // succeeds and reports the status.
  r.on_head = [](const Response &head) { return head.success(); };
  auto got = download_resumable(r, dest, {}, quick());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->response.status, 404);
  // The file stays but is empty; file_size would throw if it were gone.
  EXPECT_EQ(std::filesystem::file_size(dest), 0u);
  EXPECT_FALSE(std::filesystem::exists(resume_record_path(dest)));
}

// The caller's check also sees the head of a reply that continues the file.
TEST_F(HttpResumeTest, RefusedContinuationLeavesNoPartial) {
  FlakyFile file(srv, "/pack.zip", pattern(kSize));
  srv.start();
  // The planted bytes are the true beginning of the file, so the server agrees to continue with a
  // 206.
  molvarin::testing::write_text(dest, pattern(kSize).substr(0, 5000));
  molvarin::testing::write_text(resume_record_path(dest), resume_record_text({url(), "v1", "\"v1\"", kSize, 5000}));
  Request r;
  r.url = url();
  std::vector<long> heads;
  r.on_head = [&](const Response &head) {
    heads.push_back(head.status);
    return head.status != 206;
  };
  auto got = download_resumable(r, dest, {}, quick());
  ASSERT_TRUE(got.ok()) << got.error();
  // One head only: after the caller's refusal there is no second request for the whole file.
  EXPECT_EQ(heads, std::vector<long>{206});
  EXPECT_EQ(std::filesystem::file_size(dest), 0u);
  EXPECT_FALSE(std::filesystem::exists(resume_record_path(dest)));
}

TEST_F(HttpResumeTest, ExpiredPartialIsDiscarded) {
  auto now = std::chrono::system_clock::now();
  struct Case {
    const char *name;
    std::chrono::hours age;
    bool kept;
  } cases[] = {{"six days", std::chrono::hours(24 * 6), true}, {"eight days", std::chrono::hours(24 * 8), false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    molvarin::testing::write_text(dest, "abc");
    auto record = resume_record_path(dest);
    molvarin::testing::write_text(record, resume_record_text({"http://x/p", "v", "e", 10, 3}));
    // Only the record is made older, while dest has just been written. The age is therefore taken
    // from the record, and the limit lies somewhere between six and eight days.
    std::filesystem::last_write_time(record, std::filesystem::last_write_time(record) - c.age);
    discard_expired_partial(dest, now);
    EXPECT_EQ(std::filesystem::exists(dest), c.kept);
    EXPECT_EQ(std::filesystem::exists(record), c.kept);
  }
}

TEST_F(HttpResumeTest, ListsPartialFiles) {
  molvarin::testing::write_text(dest, "abc");
  molvarin::testing::write_text(resume_record_path(dest), resume_record_text({"http://x/p", "v", "e", 10, 3}));
  // A record that cannot be parsed is passed over and does not spoil the list, which still has its
  // one good entry.
  molvarin::testing::write_text(dir / "broken.zip.resume", "{");
  auto list = list_partials(dir);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].file, dest);
  EXPECT_EQ(list[0].record.url, "http://x/p");
  EXPECT_TRUE(list[0].updated.has_value());
}

} // namespace
} // namespace molvarin::http
