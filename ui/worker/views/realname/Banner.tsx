import { Button } from "../../../foundation/components";
import { useQualification } from "../../frame";
import { isWaiting, statusLabel } from "./rules";

/** "实名认证状态": where the worker stands with real-name verification, and the way into it. */
export function RealnameBanner() {
  const { state, error, open } = useQualification();
  const verified = state?.verified === true;
  let text: string;
  if (verified) {
    const name = typeof state?.maskedName === "string" && state.maskedName ? state.maskedName : "本人身份";
    const id = typeof state?.maskedId === "string" && state.maskedId ? state.maskedId : "支付宝验证通过";
    text = `${name} · ${id}`;
  } else if (error) {
    text = "认证状态暂时无法读取，请重新连接后确认。";
  } else if (state?.depositExempt === true) {
    text = "后台已设免押金，仍须完成支付宝实名认证，并满足服务资质和账号状态要求后接单。";
  } else {
    text = "通过支付宝实名认证并满足当前押金要求后，才可接单、接受派单和开启接单状态。";
  }
  return (
    <section className="orvex-realname-banner" aria-label="实名认证状态">
      <div>
        <h2>{statusLabel(state?.status)}</h2>
        <p>{text}</p>
      </div>
      <Button variant={verified ? "secondary" : "primary"} onClick={open}>
        {verified ? "查看认证" : isWaiting(state) ? "继续认证" : "立即实名认证"}
      </Button>
    </section>
  );
}
