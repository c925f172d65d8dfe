// The page's door to the shell, for both engines: WebKit's script message handler (the reply is
// the promise postMessage returns) and WebView2's web messages (replies and progress events come
// back as messages naming the request). Injected at document start; it opens the door only in the
// top frame of a trusted origin (filled in by the shell, as is the launch secret). The shell refuses
// every message without the secret and every message from a frame, so a payment provider's frame
// cannot reach a command.
(() => {
  const origins = __ORVEX_BRIDGE_ORIGINS__;
  if (window.top !== window.self) return;
  if (!origins.includes(location.protocol + "//" + location.host)) return;
  const secret = "__ORVEX_BRIDGE_SECRET__";
  if (window.orvexShell) return;
  const post = transport();
  if (!post) return;
  const channels = new Map();
  // Channel ids carry a random prefix of this document: the shell sends events to whatever document
  // the view shows, so a download started by an earlier page (a workspace switch loads a new one)
  // must not feed this page's channels.
  const channelSpan = 2 ** 20;
  const prefix = (crypto.getRandomValues(new Uint32Array(1))[0] % (2 ** 32 - 1)) + 1;
  let nextChannel = 0;

  Object.defineProperty(window, "__orvexBridgeEvent", {
    value: (id, event) => {
      if (typeof id !== "number" || Math.floor(id / channelSpan) !== prefix) return;
      const channel = channels.get(id);
      if (!channel) return;
      channel.delivered += 1;
      try {
        channel.listener(event);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
      channel.check();
    },
  });

  // A function that sends one message and answers with a promise of the shell's reply text.
  function transport() {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.orvex;
    if (handler) return handler.postMessage.bind(handler);
    const webview = window.chrome && window.chrome.webview;
    if (!webview || typeof webview.postMessage !== "function") return null;
    const pending = new Map();
    let nextRequest = 0;
    webview.addEventListener("message", (event) => {
      const data = event.data;
      if (!data || typeof data !== "object") return;
      if (typeof data.channel === "number") {
        window.__orvexBridgeEvent(data.channel, data.event);
      } else if (typeof data.reply === "number" && typeof data.text === "string") {
        const resolve = pending.get(data.reply);
        pending.delete(data.reply);
        if (resolve) resolve(data.text);
      }
    });
    return (message) => {
      nextRequest += 1;
      const id = nextRequest;
      const sent = new Promise((resolve) => pending.set(id, resolve));
      try {
        webview.postMessage({ ...message, request: id });
      } catch (error) {
        pending.delete(id);
        throw error;
      }
      return sent;
    };
  }

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      const message = { secret, command: String(command), args: {} };
      let channel = null;
      if (args !== undefined && args !== null) {
        if (typeof args === "object" && !Array.isArray(args)) {
          const copy = { ...args };
          if (typeof copy.onProgress === "function") {
            nextChannel = (nextChannel + 1) % channelSpan;
            channel = { id: prefix * channelSpan + nextChannel, listener: copy.onProgress, delivered: 0, expected: -1, settle: null };
            channel.check = () => {
              if (channel.expected >= 0 && channel.delivered >= channel.expected) {
                channels.delete(channel.id);
                channel.settle();
              }
            };
            channels.set(channel.id, channel);
            copy.onProgress = channel.id;
            message.channel = channel.id;
          }
          message.args = copy;
        } else {
          message.args = args;  // the shell answers with its argument error
        }
      }
      let sent;
      try {
        sent = post(message);
      } catch (error) {
        if (channel) channels.delete(channel.id);
        reject("客户端命令参数无效");
        return;
      }
      sent.then(
        (text) => {
          let envelope;
          try {
            envelope = JSON.parse(text);
          } catch (error) {
            envelope = { error: "客户端没有返回有效结果", events: 0 };
          }
          const settle = () => ("error" in envelope ? reject(envelope.error) : resolve(envelope.ok));
          if (!channel) return settle();
          channel.expected = envelope.events || 0;
          channel.settle = settle;
          channel.check();
        },
        (error) => {
          if (channel) channels.delete(channel.id);
          reject(String((error && error.message) || error));
        },
      );
    });
  }

  Object.defineProperty(window, "orvexShell", {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
