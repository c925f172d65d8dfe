import { useEffect } from "react";
import { useFrameActions } from "../../../foundation/frame";
import { useQualification } from "../../frame";

/** The route's `realname` overlay hands over to the dialog the qualification owns. */
export default function OpenRealname() {
  const { open } = useQualification();
  const { close } = useFrameActions();
  useEffect(() => {
    close();
    open();
  }, [close, open]);
  return null;
}
