import QRCode from "qrcode";
import { useEffect, useState } from "react";
import { apiRequest, fetchFileUrl } from "../api";
import { TextLink } from "../components";
import { CASHIER_REFUSED, cashierAddressOk, gatewayHosts, type Attempt } from "./rules";

const HOSTS = gatewayHosts(import.meta.env.VITE_ORVEX_PAY_GATEWAY_HOSTS);

/** The attempt's QR code: drawn here from the address the service gives, else its image. */
export function QrCode({ attempt }: { attempt: Attempt }) {
  const [source, setSource] = useState("");
  const [error, setError] = useState("");
  const address = typeof attempt.qrUrl === "string" ? attempt.qrUrl : "";
  useEffect(() => {
    let current = true;
    let objectUrl = "";
    setSource("");
    setError("");
    const made = address
      ? QRCode.toDataURL(address, { width: 240, margin: 1 })
      : fetchFileUrl(`/api/channels/payments/${encodeURIComponent(attempt.id)}/qr`).then((url) => (objectUrl = url));
    made.then(
      (url) => current && setSource(url),
      (failure: unknown) => current && setError(failure instanceof Error && failure.message ? failure.message : "二维码加载失败，请检查网络后重试。"),
    );
    return () => {
      current = false;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [attempt.id, address]);
  if (error) return <p role="alert">{error}</p>;
  if (!source) return <p role="status">正在加载二维码…</p>;
  return <img className="orvex-payment__qr" src={source} width={240} height={240} alt="支付二维码" />;
}

/** The provider's own cashier page, framed only after its address passed every check. */
export function CashierFrame({ attemptId }: { attemptId: string }) {
  const [url, setUrl] = useState("");
  const [error, setError] = useState("");
  const [loaded, setLoaded] = useState(false);
  const [round, setRound] = useState(0);

  useEffect(() => {
    let current = true;
    setUrl("");
    setError("");
    setLoaded(false);
    apiRequest<{ url?: unknown }>(`/api/channels/payments/${encodeURIComponent(attemptId)}/cashier`, { timeoutMs: 15_000 }).then(
      (answer) => {
        if (!current) return;
        if (cashierAddressOk(answer?.url, HOSTS)) setUrl(answer.url as string);
        else setError(CASHIER_REFUSED);
      },
      (failure: unknown) => {
        if (!current) return;
        const name = (failure as { name?: string }).name;
        setError(name === "TimeoutError" ? "二维码加载超时，请检查网络后重新加载。" : failure instanceof Error ? failure.message : "二维码加载失败，请检查网络后重试。");
      },
    );
    return () => {
      current = false;
    };
  }, [attemptId, round]);

  // A frame that never finishes loading says so after 20 s.
  useEffect(() => {
    if (!url || loaded) return;
    const timer = setTimeout(() => setError("支付宝二维码暂未加载完成，请检查网络后重试。"), 20_000);
    return () => clearTimeout(timer);
  }, [url, loaded]);

  return (
    <div className="orvex-payment__cashier">
      {url && !error ? (
        <iframe
          title="支付宝官方支付二维码"
          src={url}
          width={260}
          height={260}
          referrerPolicy="no-referrer"
          sandbox="allow-scripts allow-forms allow-same-origin"
          onLoad={() => setLoaded(true)}
          onError={() => setError("二维码加载失败，请检查网络后重试。")}
        />
      ) : null}
      {url && !loaded && !error ? <p role="status">正在加载支付宝二维码…</p> : null}
      {error ? <p role="alert">{error}</p> : null}
      <TextLink onClick={() => setRound((n) => n + 1)}>二维码未显示？重新加载</TextLink>
    </div>
  );
}
