/*
 * Turns one page message into a dispatcher call and its reply envelope. decode_message checks the
 * launch secret, then command, args and channel; handle_message builds an Invocation from the
 * request and the caller, wires progress events to the channel and routes the reply through a
 * shared PendingAnswer. That object sends only the first answer and, if the last reference goes
 * away unanswered, sends text::no_answer from its destructor; events emitted before the answer are
 * counted into the envelope.
 */
#include "bridge/message.h"

#include <sodium.h>

#include "text/json.h"

#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace orvex::bridge {

std::variant<Request, std::string_view> decode_message(Json message, std::string_view secret) {
  if (!message.is_object()) return text::not_permitted;
  auto given = message.find("secret");
  // An empty configured secret refuses every message, so no message can match it.
  if (secret.empty() || given == message.end() || !given->is_string()) return text::not_permitted;
  const auto& given_text = given->get_ref<const std::string&>();
  // Lengths are compared first because sodium_memcmp needs equal lengths; the content comparison
  // then takes time independent of where the bytes differ.
  if (given_text.size() != secret.size() ||
      sodium_memcmp(given_text.data(), secret.data(), secret.size()) != 0) {
    return text::not_permitted;
  }

  auto command = message.find("command");
  // Checked only after the secret, so a message without it learns nothing beyond not_permitted.
  if (command == message.end() || !command->is_string()) return text::unknown_command;
  Request request;
  request.command = command->get<std::string>();

  // Absent or null args leave the empty object; any other non-object is rejected.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return text::bad_arguments;
    request.args = std::move(*args);
  }
  if (auto channel = message.find("channel"); channel != message.end() && !channel->is_null()) {
    // A channel like 1.5 or "1" is rejected; any integer, negative too, is accepted.
    if (!channel->is_number_integer()) return text::bad_arguments;
    request.channel = channel->get<std::int64_t>();
  }
  return request;
}

Json encode_reply(Reply reply, std::uint64_t events_sent) {
  // Both shapes carry the event count, which the page waits for before settling.
  if (reply.ok) return Json{{"ok", std::move(reply.result)}, {"events", events_sent}};
  return Json{{"error", reply.error_text}, {"events", events_sent}};
}

std::string make_launch_secret() {
  // sodium_init may run more than once; a negative result means no randomness, reported by
  // exception.
  if (sodium_init() < 0) throw std::runtime_error("无法生成随机数");
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes two hex digits, high nibble first: 0xa7 gives "a7", so the secret is 64
  // characters.
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

namespace {

std::string to_text(const Json& value) {
  // Texts from outside (a server's error words) may not be UTF-8; the page still gets its answer.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The page's side of one call: answered once, or with text::no_answer when the command drops it.
class PendingAnswer {
 public:
  explicit PendingAnswer(std::function<void(std::string)> send) : send_(std::move(send)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  // Runs when the last owner, the dispatcher's respond wrapper, is dropped without an answer.
  ~PendingAnswer() {
    if (!done_.exchange(true)) send_(to_text(encode_reply(Reply::error(text::no_answer), events)));
  }
  void finish(Reply reply) {
    // done_ is set even for a withheld reply, so the destructor stays silent and the page's call
    // never settles.
    if (done_.exchange(true) || reply.withheld) return;
    send_(to_text(encode_reply(std::move(reply), events)));
  }
  bool answered() const { return done_; }
  // Read when the envelope is built, so only events counted before finish are reported.
  std::uint64_t events = 0;  // UI thread only

 private:
  std::function<void(std::string)> send_;
  std::atomic<bool> done_{false};
};

}  // namespace

void handle_message(const Dispatcher& dispatcher, std::string_view secret, std::string_view message_json,
                    Caller caller, std::function<void(std::int64_t, const Json&)> send_event,
                    std::function<void(std::string)> reply_json) {
  // Shared, so the respond lambda keeps it alive through work that answers later; emit holds only
  // a weak reference and never delays the no_answer destructor.
  auto answer = std::make_shared<PendingAnswer>(std::move(reply_json));
  try {
    auto message = orvex::text::parse_outside_json(message_json);
    auto decoded = decode_message(std::move(message), secret);
    // Refusals are answered at once, without reaching the dispatcher.
    if (auto* refusal = std::get_if<std::string_view>(&decoded)) return answer->finish(Reply::error(*refusal));
    auto& request = std::get<Request>(decoded);

    // Events count towards the envelope so the page can deliver them all before settling the call.
    Invocation invocation;
    invocation.command = std::move(request.command);
    invocation.args = std::move(request.args);
    invocation.window_label = std::move(caller.window_label);
    invocation.url = std::move(caller.url);
    invocation.window_minimized = std::move(caller.window_minimized);
    // Without a channel, emit stays the default no-op.
    if (request.channel) {
      std::weak_ptr<PendingAnswer> weak = answer;
      invocation.emit = [weak, channel = *request.channel, send_event](const Json& event) {
        auto pending = weak.lock();
        // Events after the answer are dropped, keeping the count in the envelope equal to what was
        // sent.
        if (!pending || pending->answered()) return;
        ++pending->events;
        send_event(channel, event);
      };
    }
    dispatcher.dispatch(std::move(invocation), [answer](Reply reply) { answer->finish(std::move(reply)); });
  } catch (...) {
    // Covers a throw from parsing or decoding; if the call was already answered, finish ignores
    // this.
    answer->finish(Reply::error(text::not_available));
  }
}

}  // namespace orvex::bridge
