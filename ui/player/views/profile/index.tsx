import { useMobileLayout } from "../../../foundation/components";
import { useFrameLocation } from "../../../foundation/frame";
import { Details } from "./Details";
import { Hub } from "./Hub";
import { useIdentity } from "./identity";
import "./profile.css";

/** 个人资料: the details in the wide layout; the account hub first in the compact one. */
export default function ProfileView() {
  const mobile = useMobileLayout();
  const { params } = useFrameLocation();
  const identity = useIdentity();
  if (mobile && params.section !== "details") return <Hub identity={identity} />;
  return <Details identity={identity} compact={mobile} />;
}
