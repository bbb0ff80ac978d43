/*
 * Runs upload_skin against a loopback HTTP server and checks the multipart request it sends and
 * the text it returns on success or failure. The fixture's handler copies what arrives into
 * members, which the tests read once upload_skin has returned. The token comes from the auth.json
 * that sign_in writes, so a test that skips that call gets "Not logged in".
 */
#include <gtest/gtest.h>

#include <atomic>

#include "online/skin.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::online {
namespace {

class SkinUpload : public molvarin::testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    srv.server.Post("/minecraft/profile/skins", [this](const httplib::Request &req, httplib::Response &res) {
      requests++;
      authorization = req.get_header_value("Authorization");
      if (req.has_file("file")) file = req.get_file_value("file");
      if (req.has_file("variant")) variant = req.get_file_value("variant");
      res.status = status;
      res.set_content(status == 200 ? "{}" : "{\"error\":\"bad skin\"}", "application/json");
    });
    // The URL is known only once the server has started, so env is an optional filled here, after
    // the route is registered.
    env.emplace("MOLVARIN_MC_SERVICES_URL", srv.start());
    skin = tmp() / "my-skin-file.bin";
    // The explicit length of 10 keeps the NUL and the byte after it, which a plain literal would
    // lose.
    molvarin::testing::write_text(skin, std::string("\x89PNG\r\n\x1a\n\x00\x01", 10));
  }
  void sign_in() {
    molvarin::testing::write_text(data_dir() / "config" / "auth.json",
                                  R"({"access_token":"tok123","player_name":"steve","player_uuid":"u"})");
  }
  molvarin::testing::LoopbackServer srv;
  std::optional<molvarin::testing::ScopedEnv> env;
  std::filesystem::path skin;
  std::atomic<int> requests{0};
  int status = 200;
  std::string authorization;
  httplib::MultipartFormData file, variant;
};

TEST_F(SkinUpload, SendsTheFileAndVariantWithTheStoredToken) {
  sign_in();
  auto r = upload_skin(skin.string(), "sl im");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Skin uploaded successfully");
  EXPECT_EQ(authorization, "Bearer tok123");
  // The name sent does not follow the one on disk, my-skin-file.bin.
  EXPECT_EQ(file.filename, "skin.png");
  EXPECT_EQ(file.content_type, "image/png");
  EXPECT_EQ(file.content, std::string("\x89PNG\r\n\x1a\n\x00\x01", 10));
  EXPECT_EQ(variant.content, "sl im");
  EXPECT_EQ(variant.filename, "");
}

TEST_F(SkinUpload, FailuresBeforeAndAfterTheRequest) {
  // Has to come before sign_in, whose file stays for the rest of the test.
  auto signed_out = upload_skin(skin.string(), "classic");
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error(), "Not logged in");

  sign_in();
  auto no_file = upload_skin((tmp() / "absent.png").string(), "classic");
  ASSERT_FALSE(no_file.ok());
  EXPECT_EQ(no_file.error(), "Failed to read skin file: No such file or directory (os error 2)");
  // Neither failure so far reached the server.
  EXPECT_EQ(requests, 0);

  status = 401;
  auto refused = upload_skin(skin.string(), "classic");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Skin upload failed: {\"error\":\"bad skin\"}");
}

} // namespace
} // namespace molvarin::online
