import { PageHeading, useMobileLayout } from "../../../foundation/components";
import { useFrameLocation } from "../../../foundation/frame";
import { RealnameBanner } from "../realname/Banner";
import { AccountHubView } from "./AccountHubView";

// In the compact layout the profile page is the account hub; the service profile itself
// (and the hub's "section=details" target) arrives with its own view.
export default function Profile() {
  const mobile = useMobileLayout();
  const { params } = useFrameLocation();
  if (mobile && params.section !== "details") return <AccountHubView />;
  return (
    <>
      <PageHeading title="服务资料" />
      <RealnameBanner />
    </>
  );
}
