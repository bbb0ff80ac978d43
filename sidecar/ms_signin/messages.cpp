#include "ms_signin/messages.hpp"

#include "support/system/secret_store.hpp"

namespace molvarin::signin::msg {

namespace {

// An empty detail leaves the sentence bare: with("A", "") gives "A", with("A", "d") gives "A (d)".
std::string with(const std::string &text, const std::string &detail) {
  return detail.empty() ? text : text + " (" + detail + ")";
}

// rfind with position 0 is a prefix test, and it is case-sensitive. Whitespace is refused because
// the address is pasted into a sentence, where a blank would cut it short.
bool is_https(const std::string &s) { return s.rfind("https://", 0) == 0 && s.find_first_of(" \t\r\n") == s.npos; }

} // namespace

std::string no_client_id() {
  return with("このビルドにはMicrosoftのクライアントIDが設定されていないため、サインインできません。",
              "MOLVARIN_MS_CLIENT_ID is empty");
}
std::string browser_failed(const std::string &d) {
  return with("サインイン用のブラウザを開けませんでした。既定のブラウザの設定を確認してください。", d);
}
std::string browser_timeout() {
  return with("サインインが5分以内に完了しなかったため中止しました。もう一度お試しください。",
              "no redirect within 5 minutes");
}
std::string cancelled(const std::string &d) { return with("サインインがキャンセルされました。", d); }
std::string authorize_failed(const std::string &d) {
  return with("Microsoftアカウントのサインインに失敗しました。もう一度お試しください。", d);
}
std::string microsoft_failed(const std::string &d) {
  return with("Microsoftアカウントの認証に失敗しました。もう一度サインインしてください。", d);
}
std::string client_misconfigured(const std::string &d) {
  return with(
      "このランチャーのMicrosoftアプリ登録の設定に誤りがあるため、サインインできません。配布元にお問い合わせくだ"
      "さい。",
      d);
}
std::string sign_in_again(const std::string &d) {
  return with("サインインの有効期限が切れました。もう一度Microsoftアカウントでサインインしてください。", d);
}

// Each known number sets a text ending in a colon and a fallback page, and the last return appends
// one address to it. For 2148916233 with an empty redirect the result is the missing-profile
// sentence, the account creation page and "(XSTS XErr 2148916233)".
std::string xsts_refused(uint64_t xerr, const std::string &redirect) {
  std::string text, fallback;
  switch (xerr) {
  case 2148916233ULL:
    text = "このMicrosoftアカウントにはXboxのプロフィールがありません。次のページでプロフィールを作成してから、もう"
           "一度サインインしてください: ";
    fallback = "https://start.ui.xboxlive.com/CreateAccount";
    break;
  case 2148916235ULL:
    text = "このMicrosoftアカウントの国または地域ではXbox "
           "Liveを利用できないため、サインインできません。詳しくは次のページをご覧ください: ";
    fallback = "https://www.xbox.com/regions";
    break;
  case 2148916236ULL:
  case 2148916237ULL:
    text = "このアカウントは年齢の確認が必要です。次のページで確認を済ませてから、もう一度サインインしてください: ";
    fallback = "https://account.xbox.com/";
    break;
  case 2148916238ULL:
    text = "このアカウントは18歳未満のため、保護者がMicrosoftファミリーに追加する必要があります。次のページで追加して"
           "から、もう一度サインインしてください: ";
    fallback = "https://start.ui.xboxlive.com/AddChildToFamily";
    break;
  case 2148916227ULL:
    text = "このアカウントはXboxの利用制限を受けているため、サインインできません。詳しくは次のページをご覧ください: ";
    fallback = "https://start.ui.xboxlive.com/enforcement";
    break;
  default:
    // An unknown number has no fallback page, so the sentence pointing to a page is added only
    // when the service sent a usable address. This case returns by itself and never reaches the
    // shared return below.
    text = "Xbox Liveがサインインを拒否しました。";
    return with(text + (is_https(redirect) ? "詳しくは次のページをご覧ください: " + redirect : std::string()),
                "XSTS XErr " + std::to_string(xerr));
  }
  // A redirect that fails is_https(), such as an empty or plain http one, gives way to the
  // fallback, so the text never ends at its colon.
  return with(text + (is_https(redirect) ? redirect : fallback), "XSTS XErr " + std::to_string(xerr));
}

std::string xbox_failed(const std::string &d) {
  return with("Xbox Liveの認証に失敗しました。しばらくしてからもう一度お試しください。", d);
}
std::string not_approved(const std::string &d) {
  return with("このランチャーのMicrosoftクライアントIDは、Minecraftのサービスの利用をまだ許可されていません。配布元に"
              "お問い合わせください。",
              d);
}
std::string no_ownership(const std::string &d) {
  return with("このMicrosoftアカウントはMinecraft: Java Editionを所有していません。購入したアカウントでサインインして"
              "ください。",
              d);
}
std::string no_profile(const std::string &d) {
  return with("このアカウントにはMinecraftのプロフィールがまだありません。minecraft.netでプレイヤー名を作成してから、も"
              "う一度サインインしてください。",
              d);
}
std::string services_failed(const std::string &d) {
  return with("Minecraftのサービスでエラーが発生しました。しばらくしてからもう一度お試しください。", d);
}
std::string rate_limited(const std::string &d) {
  return with("サーバーへの要求が多すぎるため、しばらく待ってからもう一度お試しください。", d);
}
std::string network(const std::string &d) {
  return with("サインインのサーバーに接続できませんでした。インターネット接続を確認してください。", d);
}
std::string session_unwritable(const std::string &d) { return with("サインイン情報を保存できませんでした。", d); }
std::string keyring_unavailable(const std::string &d) {
  // A seal that does not open is not locked: only a new sign-in helps.
  if (!secrets::store_can_be_locked())
    return with("保存したサインイン情報を読み出せませんでした。もう一度Microsoftアカウントでサインインしてください。",
                d);
  return with(
      "キーリングに保存したサインイン情報を読み出せませんでした。キーリングのロックを解除してから、もう一度お試しく"
      "ださい。",
      d);
}
std::string no_data_folder(const std::string &d) { return with("ランチャーのデータフォルダーが見つかりません。", d); }

} // namespace molvarin::signin::msg
