/*
 * Holds one payout account per worker and decides whether it is complete enough for withdrawals.
 * savePayoutAccount checks the fields for the chosen channel and upserts the single row keyed by
 * the account id. The tail, display and summary forms show only the end of the number; details
 * returns it in full.
 */
#include "finance/payout.h"

#include <algorithm>

namespace orvex::finance {

bool PayoutAccount::complete() const {
  // A bank card also needs the bank name, Alipay needs only holder and number, and any other
  // channel is never complete.
  if (holder.empty() || number.empty()) return false;
  return channel == "支付宝" || (channel == "银行卡" && !bank.empty());
}

// Example: "6222021234567890" starts at byte 12 and gives "7890". The loop steps back over UTF-8
// continuation bytes, so the tail can be longer than four bytes.
std::string PayoutAccount::tail() const {
  // The number is ASCII once saved (digits, phone or e-mail); older rows may not be, so cut
  // on a character boundary.
  size_t start = number.size() > 4 ? number.size() - 4 : 0;
  while (start > 0 && (static_cast<unsigned char>(number[start]) & 0xC0) == 0x80) --start;
  return number.substr(start);
}

std::string PayoutAccount::display() const { return channel + " · 尾号" + tail(); }

http::Json PayoutAccount::summary() const { return {{"channel", channel}, {"tail", tail()}, {"hasDetails", complete()}}; }

http::Json PayoutAccount::details() const {
  return {{"channel", channel}, {"holder", holder}, {"number", number}, {"bank", bank}};
}

std::optional<PayoutAccount> payoutAccount(store::Connection& conn, std::int64_t workerId) {
  auto st = conn.prepare("SELECT channel, holder, number, bank FROM payout_accounts WHERE account_id = ?");
  st.bind(1, workerId);
  if (!st.step()) return std::nullopt;
  return PayoutAccount{st.text(0), st.text(1), st.text(2), st.text(3)};
}

http::Result<PayoutAccount> savePayoutAccount(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                              std::int64_t nowMs) {
  // Fields gathers every field error before the single ok() check. Bank is optional and may be
  // empty.
  http::Fields f(body);
  std::string channel = f.text("channel", {.label = "收款方式", .maxChars = 10});
  std::string holder = f.text("holder", {.label = "收款人姓名", .maxChars = 60});
  std::string number = f.text("number", {.label = "收款账号", .maxChars = 120});
  std::string bank = f.optionalText("bank", {.label = "开户银行", .minChars = 0, .maxChars = 80}).value_or("");
  if (!f.ok()) return f.failure();
  if (channel != "支付宝" && channel != "银行卡")
    return http::invalid({{"channel", "收款方式须为 支付宝 或 银行卡", "value"}});
  if (channel == "银行卡") {
    // Bank cards need 12 to 19 ASCII digits and a bank name.
    bool digits = std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || number.size() < 12 || number.size() > 19)
      return http::invalid({{"number", "银行卡号须为 12 至 19 位数字", "value"}});
    if (bank.empty()) return http::invalid({{"bank", "请填写开户银行", "missing"}});
  } else {
    // A phone number or an e-mail address: printable ASCII without spaces.
    bool plain = std::all_of(number.begin(), number.end(), [](char c) { return c > ' ' && c < 0x7f; });
    if (!plain) return http::invalid({{"number", "请填写支付宝手机号或邮箱", "value"}});
    bank.clear();
  }
  // Saving again replaces every field of the worker's single row.
  conn.prepare("INSERT INTO payout_accounts (account_id, channel, holder, number, bank, updated_ms) VALUES (?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (account_id) DO UPDATE SET channel = excluded.channel, holder = excluded.holder, "
               "number = excluded.number, bank = excluded.bank, updated_ms = excluded.updated_ms")
      .bind(1, workerId)
      .bind(2, channel)
      .bind(3, holder)
      .bind(4, number)
      .bind(5, bank)
      .bind(6, nowMs)
      .run();
  return PayoutAccount{channel, holder, number, bank};
}

}  // namespace orvex::finance
