// How a payer reaches the simulated providers: the QR address of the pay page, and the
// page-pay cashier served over TLS with the address the client checks before framing it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "market_fixture.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// Turns each %XX escape into one byte and copies everything else, including '+'. A '%' with fewer
// than two characters after it is kept as it is. For example, "a%3Db" becomes "a=b". std::stoi
// throws if the two characters are not hex.
std::string percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Opens a payment attempt for one order on the given channel with a fresh request id. The 4500
// cents match the ¥45.00 the pay page shows. Records a failure unless the answer is 200, and
// returns the attempt.
Json attempt(Sandbox& s, const Person& p, const std::string& orderId, const char* channel) {
  auto r = s.post("/api/channels/payments",
                  {{"kind", "order"}, {"channel", channel}, {"orderId", orderId}, {"expectedCents", 4500},
                   {"requestId", nextRequestId()}},
                  p.headers());
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json;
}

TEST(ChannelsTest, QrAttemptsPointAtThePayPageAndAlipayFallsBackToQrWithoutTls) {
  Sandbox sandbox;
  Market m{sandbox};
  auto player = m.player("scanner", "扫码玩家");
  auto a = attempt(sandbox, player, m.createId(player), "wechat");
  EXPECT_EQ(a["checkoutType"], "qr");
  EXPECT_EQ(a["qr"], true);
  // The QR link is the sandbox's own HTTP port followed by /pay/ and the attempt id.
  std::string prefix = "http://127.0.0.1:" + std::to_string(sandbox.port()) + "/pay/";
  ASSERT_EQ(a["qrUrl"], prefix + a["id"].get<std::string>());
  auto pay = sandbox.get("/pay/" + a["id"].get<std::string>());
  EXPECT_EQ(pay.status, 200);
  EXPECT_NE(pay.body.find("微信支付"), std::string::npos);
  EXPECT_NE(pay.body.find("¥45.00"), std::string::npos);

  // With no TLS configured, alipay also falls back to QR, so asking for its cashier is a 409
  // conflict.
  auto ali = attempt(sandbox, player, m.createId(player), "alipay");
  EXPECT_EQ(ali["checkoutType"], "qr");
  auto cashier = sandbox.get("/api/channels/payments/" + ali["id"].get<std::string>() + "/cashier", player.headers());
  EXPECT_EQ(cashier.status, 409);
  // The gateway is not offered over plain HTTP.
  EXPECT_EQ(sandbox.get("/gateway.do").status, 404);
}

TEST(ChannelsTest, TheCashierAddressIsSignedAndServedOverTls) {
  // A per-process temporary directory keeps concurrent runs from sharing certificates. It is
  // cleared first in case an earlier run left files behind.
  auto certs = fs::temp_directory_path() / ("orvex-channels-" + std::to_string(::getpid()));
  fs::remove_all(certs);
  fs::create_directories(certs);
  // The script must exit 0 and leave ca.pem, server.pem and server.key in the directory for the
  // options and client below.
  ASSERT_EQ(std::system((std::string(ORVEX_SOURCE_DIR) + "/scripts/make-test-ca.sh " + certs.string() + " >/dev/null").c_str()), 0);
  auto options = sandboxOptions();
  // Port 0 lets the app choose a TLS port, which is read back with tlsPort().
  options.tlsPort = 0;
  options.tlsCert = (certs / "server.pem").string();
  options.tlsKey = (certs / "server.key").string();
  Sandbox sandbox(options);
  Market m{sandbox};
  auto player = m.player("cashier", "收银台玩家");
  auto a = attempt(sandbox, player, m.createId(player), "alipay");
  ASSERT_EQ(a["checkoutType"], "alipay_page");
  auto id = a["id"].get<std::string>();
  auto other = m.player("other", "别人");
  // Another player asking for this attempt's cashier gets 404, the same answer as for an id that
  // does not exist.
  EXPECT_EQ(sandbox.get("/api/channels/payments/" + id + "/cashier", other.headers()).status, 404);
  auto cashier = sandbox.get("/api/channels/payments/" + id + "/cashier", player.headers());
  ASSERT_EQ(cashier.status, 200) << cashier.body;
  std::string url = cashier.json["url"];
  std::string origin = "https://127.0.0.1:" + std::to_string(sandbox.app().tlsPort());
  // rfind at position 0 is a prefix test: the URL must start with the TLS origin followed by the
  // gateway path.
  ASSERT_EQ(url.rfind(origin + "/gateway.do?", 0), 0u) << url;
  // Splits the query on '&' and each pair at its first '=', then percent-decodes the value.
  std::string query = url.substr(url.find('?') + 1);
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < query.size()) {
    auto end = query.find('&', start);
    auto pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto eq = pair.find('=');
    // emplace returns false when the key already exists, so a repeated key fails the check.
    EXPECT_TRUE(fields.emplace(pair.substr(0, eq), percentDecode(pair.substr(eq + 1))).second) << "repeated key";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(fields["method"], "alipay.trade.page.pay");
  EXPECT_FALSE(fields["sign"].empty());
  auto biz = Json::parse(fields["biz_content"]);
  EXPECT_EQ(biz["product_code"], "FAST_INSTANT_TRADE_PAY");
  EXPECT_EQ(biz["qr_pay_mode"], "4");
  EXPECT_EQ(biz["qrcode_width"], 240);
  EXPECT_EQ(biz["out_trade_no"], id);

  // The client trusts only the test CA and verifies the server certificate, so the page is fetched
  // over a real TLS handshake.
  httplib::SSLClient client("127.0.0.1", sandbox.app().tlsPort());
  client.set_ca_cert_path((certs / "ca.pem").string().c_str());
  client.enable_server_certificate_verification(true);
  auto page = client.Get(url.substr(origin.size()));
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("等待付款"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  // A tampered amount or trade number no longer verifies.
  std::string tampered = url.substr(origin.size());
  // Changes the first "45.00" in the signed URL to "00.01" and leaves `sign` as it was, so the
  // server must refuse it with 400.
  tampered.replace(tampered.find("45.00"), 5, "00.01");
  EXPECT_EQ(client.Get(tampered)->status, 400);

  // The back office pays; the cashier then says so.
  ASSERT_EQ(sandbox.send("POST", "/api/dev/payments/" + id + "/pay").json["state"], "paid");
  EXPECT_NE(client.Get(url.substr(origin.size()))->body.find("已付款"), std::string::npos);
  EXPECT_EQ(sandbox.get("/api/channels/payments/" + id + "/cashier", player.headers()).status, 409);
  fs::remove_all(certs);
}

}  // namespace
}  // namespace orvex::test
