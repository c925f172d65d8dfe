import { useMobileLayout } from "../../../foundation/components";
import { useFrameLocation } from "../../../foundation/frame";
import { AccountHubView } from "./AccountHubView";
import { ServiceProfile } from "./ServiceProfile";

// In the compact layout the profile page is the account hub; its "section=details" target is
// the service profile itself.
export default function Profile() {
  const mobile = useMobileLayout();
  const { params } = useFrameLocation();
  if (mobile && params.section !== "details") return <AccountHubView />;
  return <ServiceProfile />;
}
