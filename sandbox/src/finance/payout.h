// The worker's payout account ("收款账户"): where withdrawals are paid. A withdrawal keeps
// the account as it stood when it was requested, so later edits change no request.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "http/http.h"
#include "store/store.h"

namespace orvex::finance {

struct PayoutAccount {
  std::string channel;  // "支付宝" or "银行卡"
  std::string holder;
  std::string number;
  std::string bank;  // "" for Alipay
  bool complete() const;
  std::string tail() const;     // last four characters of the number
  std::string display() const;  // "支付宝 · 尾号1234"
  http::Json summary() const;   // {channel, tail, hasDetails}
  http::Json details() const;   // {channel, holder, number, bank}
};

std::optional<PayoutAccount> payoutAccount(store::Connection& conn, std::int64_t workerId);
// Checks and stores {channel, holder, number, bank}.
http::Result<PayoutAccount> savePayoutAccount(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                              std::int64_t nowMs);

}  // namespace orvex::finance
