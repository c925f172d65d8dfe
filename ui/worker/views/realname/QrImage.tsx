import QRCode from "qrcode";
import { useEffect, useState } from "react";
import { apiRequest } from "../../../foundation/api";
import { Button } from "../../../foundation/components";

const QR_DEADLINE_MS = 15_000;

/** The attempt's QR code: the service names the address it carries, the image is drawn here. */
export function QrImage({ path }: { path: string }) {
  const [source, setSource] = useState("");
  const [error, setError] = useState("");
  const [round, setRound] = useState(0);

  useEffect(() => {
    const controller = new AbortController();
    setSource("");
    setError("");
    apiRequest<{ content?: unknown }>(path, { signal: controller.signal, timeoutMs: QR_DEADLINE_MS })
      .then((answer) => {
        if (typeof answer?.content !== "string" || !answer.content) throw new Error("二维码暂时无法加载，请重新加载。");
        return QRCode.toDataURL(answer.content, { width: 200, margin: 1 });
      })
      .then(
        (url) => !controller.signal.aborted && setSource(url),
        (failure: unknown) => {
          if (controller.signal.aborted) return;
          setError(failure instanceof Error && failure.name === "TimeoutError" ? "二维码加载超时，请重新加载。" : "二维码暂时无法加载，请重新加载。");
        },
      );
    return () => controller.abort();
  }, [path, round]);

  if (error) {
    return (
      <div className="orvex-realname__qr-error">
        <p role="alert">{error}</p>
        <Button onClick={() => setRound((n) => n + 1)}>重新加载二维码</Button>
      </div>
    );
  }
  if (!source) return <p role="status">正在加载认证二维码…</p>;
  return <img src={source} width={200} height={200} alt="支付宝实名认证二维码" />;
}
