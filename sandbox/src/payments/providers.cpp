// The simulated providers' side of a payment attempt: the pay page a QR code points at, and
// the page-pay cashier served over TLS that the client frames (`qr_pay_mode` 4: the provider
// draws its own QR inside the frame). Both pages only show the attempt; the provider's
// answer comes from the back office (/api/dev/payments/{id}/pay|fail|expire).
#include <cstdio>
#include <map>

#include "http/write_once.h"
#include "http/html.h"
#include "market/caller.h"
#include "payments/payments.h"

namespace orvex::payments {
namespace {

std::string percentEncode(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string yuanText(std::int64_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  return buf;
}

// The signing key of this process: a cashier address made by another run does not verify.
const std::string& signingKey() {
  static const std::string key = market::randomHex(16);
  return key;
}

// The query of a cashier address without `sign`: keys in sorted order, values encoded, so
// the page can rebuild the same text from the parsed query whatever order it arrives in.
std::string canonicalQuery(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + k + "=" + percentEncode(v);
  return out;
}

std::string cashierQuery(const Attempt& a) {
  http::Json biz = {{"out_trade_no", a.id},
                    {"product_code", "FAST_INSTANT_TRADE_PAY"},
                    {"total_amount", yuanText(a.amountCents)},
                    {"subject", a.title},
                    {"qr_pay_mode", "4"},
                    {"qrcode_width", 240}};
  return canonicalQuery({{"method", "alipay.trade.page.pay"},
                         {"app_id", "sandbox"},
                         {"charset", "utf-8"},
                         {"version", "1.0"},
                         {"biz_content", biz.dump()}});
}

std::string sign(std::string_view query) { return http::sha256Hex(signingKey() + "|" + std::string(query)); }

// Only successful answers are pages; refusals keep the service's JSON error shape.
http::Response page(const std::string& title, const std::string& body) {
  auto r = http::Response::bytes("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
                                     http::htmlEscape(title) + "</title></head><body style=\"font-family:sans-serif\">" +
                                     body + "</body></html>",
                                 "text/html; charset=utf-8");
  // The page runs no script and loads nothing; only the client's own window may frame it.
  r.headers.push_back({"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"});
  return r;
}

std::string stateText(const Attempt& a) {
  if (a.state == "paid") return "已付款";
  if (a.state == "failed") return "付款单已关闭";
  return "等待付款";
}

}  // namespace

void Payments::setProviderPages(std::string payOrigin, std::string cashierOrigin) {
  std::lock_guard lock(pagesMutex_);
  pages_ = {std::move(payOrigin), std::move(cashierOrigin)};
}

Payments::Pages Payments::pages() const {
  std::lock_guard lock(pagesMutex_);
  return pages_;
}

void Payments::decorateCheckout(const Attempt& a, http::Json& out) const {
  if (a.channel == "wallet") return;
  auto p = pages();
  // Settled through the simulated provider's pages and the back office, like a live channel:
  // the client polls it rather than treating it as a local quick payment.
  if (!p.payOrigin.empty()) out["mode"] = "simulated";
  if (a.channel == "alipay" && !p.cashierOrigin.empty()) {
    out["checkoutType"] = "alipay_page";
    return;
  }
  if (!p.payOrigin.empty()) {
    out["qr"] = true;
    out["qrUrl"] = p.payOrigin + "/pay/" + a.id;
  }
}

void Payments::registerProviderRoutes(http::Router& router) {
  router.get("/api/channels/payments/{id}/cashier", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    auto a = find(*conn, req.param("id"));
    if (!a || store::AccountId(a->accountId) != caller->accountId()) return http::fail(404, "付款单不存在");
    auto p = pages();
    if (a->channel != "alipay" || p.cashierOrigin.empty()) return http::fail(409, "该付款单没有收银台页面");
    if (a->state != "pending") return http::fail(409, "付款单已结束");
    auto query = cashierQuery(*a);
    return http::Response::json({{"url", p.cashierOrigin + "/gateway.do?" + query + "&sign=" + sign(query)}});
  });

  // The cashier the client frames; TLS only, like the provider's own gateway.
  router.get("/gateway.do", [this](http::Request& req) {
    if (!req.tls) return http::fail(404, "收银台只在 HTTPS 上提供");
    std::map<std::string, std::string> fields;
    std::string signature;
    std::string tradeNo;
    for (const auto& [k, v] : req.query) {
      if (k == "sign") signature = v;
      else if (!fields.emplace(k, v).second) return http::fail(400, "收银台地址参数重复");
    }
    if (auto biz = fields.find("biz_content"); biz != fields.end()) {
      auto content = http::Json::parse(biz->second, nullptr, false);
      if (content.is_object() && content["out_trade_no"].is_string()) tradeNo = content["out_trade_no"].get<std::string>();
    }
    std::string query = canonicalQuery(fields);
    if (signature.empty() || signature != sign(query) || tradeNo.empty())
      return http::fail(400, "收银台地址签名无效");
    auto conn = db_.lease();
    auto a = find(*conn, tradeNo);
    if (!a) return http::fail(404, "付款单不存在");
    return page("收银台",
                "<h1>支付宝收银台（测试）</h1><p>" + http::htmlEscape(a->title) + " ¥" + yuanText(a->amountCents) +
                    "</p><p id=\"state\">" + stateText(*a) + "</p><p>付款单 " + http::htmlEscape(a->id) +
                    "</p><p><a id=\"leave\" href=\"https://example.invalid/\" target=\"_top\">返回商家</a></p>");
  });

  // What a phone opens after scanning the QR code.
  router.get("/pay/{id}", [this](http::Request& req) {
    auto conn = db_.lease();
    auto a = find(*conn, req.param("id"));
    if (!a) return http::fail(404, "付款单不存在");
    const char* channel = a->channel == "wechat" ? "微信支付" : "支付宝";
    return page(channel, "<h1>" + std::string(channel) + "（测试）</h1><p>" + http::htmlEscape(a->title) + " ¥" +
                                  yuanText(a->amountCents) + "</p><p>" + stateText(*a) + "</p>");
  });
}

}  // namespace orvex::payments
