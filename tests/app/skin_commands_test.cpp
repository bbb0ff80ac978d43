#include <gtest/gtest.h>

#include <atomic>

#include "app/registry.hpp"
#include "testing/loopback_server.hpp"
#include "testing/null_host.hpp"
#include "testing/temp_env.hpp"

namespace molvarin::online {
namespace {

// The command as the pages call it.
Result<json> upload_skin(const std::string &path, const std::string &variant) {
  molvarin::testing::NullHost host;
  app::Registry r{app::Context{host, nullptr, nullptr}};
  app::add_online_commands(r);
  return r.call("upload_skin", {{"path", path}, {"variant", variant}});
}

class SkinUpload : public molvarin::testing::TempAppData {
protected:
  void SetUp() override {
    TempAppData::SetUp();
    // Parts are read as they arrive, so their order is seen too.
    srv.server.Post("/minecraft/profile/skins",
                    [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                      requests++;
                      authorization = req.get_header_value("Authorization");
                      parts.clear();
                      reader(
                          [this](const httplib::MultipartFormData &header) {
                            parts.push_back(header);
                            return true;
                          },
                          [this](const char *data, size_t len) {
                            parts.back().content.append(data, len);
                            return true;
                          });
                      res.status = status;
                      res.set_content(status == 200 ? "{}" : "{\"error\":\"bad skin\"}", "application/json");
                    });
    env.emplace("MOLVARIN_MC_SERVICES_URL", srv.start());
    skin = tmp() / "my-skin-file.bin";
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
  std::vector<httplib::MultipartFormData> parts;
};

TEST_F(SkinUpload, SendsTheFileAndVariantWithTheStoredToken) {
  sign_in();
  auto r = upload_skin(skin.string(), "sl im");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "Skin uploaded successfully");
  EXPECT_EQ(authorization, "Bearer tok123");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, "skin.png");
  EXPECT_EQ(parts[0].content_type, "image/png");
  EXPECT_EQ(parts[0].content, std::string("\x89PNG\r\n\x1a\n\x00\x01", 10));
  EXPECT_EQ(parts[1].name, "variant");
  EXPECT_EQ(parts[1].filename, "");
  EXPECT_EQ(parts[1].content, "sl im");
}

TEST_F(SkinUpload, FailuresBeforeAndAfterTheRequest) {
  auto signed_out = upload_skin(skin.string(), "classic");
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error(), "Not logged in");

  sign_in();
  auto no_file = upload_skin((tmp() / "absent.png").string(), "classic");
  ASSERT_FALSE(no_file.ok());
  EXPECT_EQ(no_file.error(),
            "Failed to read skin file: the file " + (tmp() / "absent.png").string() + " does not exist");
  EXPECT_EQ(requests, 0);
  // A folder exists but cannot be read as a file: the system's own text.
  auto folder = upload_skin(tmp().string(), "classic");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().rfind("Failed to read skin file: ", 0), 0u);
  EXPECT_EQ(folder.error().find("does not exist"), std::string::npos) << folder.error();

  status = 401;
  auto refused = upload_skin(skin.string(), "classic");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Skin upload failed: {\"error\":\"bad skin\"}");
}

} // namespace
} // namespace molvarin::online
