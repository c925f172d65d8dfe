import { Button } from "../../../foundation/components";
import { useFrameActions } from "../../../foundation/frame";
import { useOwnApplication } from "./data";
import { Summary } from "./Summary";

/** Body of `application-status` ("入驻审核进度"). */
export default function StatusOverlay() {
  const { close } = useFrameActions();
  const { own, ready, error } = useOwnApplication();
  return (
    <div className="profile-dialog">
      {!ready ? (
        <p role="status">{error || "正在读取…"}</p>
      ) : own ? (
        <>
          <Summary application={own} />
          {own.status === "待审核" ? <p role="status">申请已提交，等待平台审核。</p> : null}
        </>
      ) : (
        <div>
          <strong>尚未提交入驻申请</strong>
          <p>填写资料并确认提交后，审核结果会显示在这里。</p>
        </div>
      )}
      <div className="orvex-overlay-form__actions">
        <Button onClick={close}>关闭</Button>
      </div>
    </div>
  );
}
