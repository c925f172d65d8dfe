import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useVisualViewportValues } from "../../routing";

interface HeaderHost {
  /** Where a view's own header is drawn: the place of the frame's mobile header. */
  node: HTMLElement | null;
  setNode: (node: HTMLElement | null) => void;
  /** Takes the place for as long as the returned release is not called. */
  claim: () => () => void;
}

const HostContext = createContext<HeaderHost | null>(null);
const ClaimedContext = createContext(false);

/** Holds the mobile header's place for the whole frame, so a view in the main column can take it. */
export function MobileHeaderHost({ children }: { children: ReactNode }) {
  const [node, setNode] = useState<HTMLElement | null>(null);
  const [claims, setClaims] = useState(0);
  const claim = useCallback(() => {
    setClaims((count) => count + 1);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      setClaims((count) => count - 1);
    };
  }, []);
  const host = useMemo<HeaderHost>(() => ({ node, setNode, claim }), [node, claim]);
  return (
    <HostContext.Provider value={host}>
      <ClaimedContext.Provider value={claims > 0}>{children}</ClaimedContext.Provider>
    </HostContext.Provider>
  );
}

/** The frame's mobile header (its children), unless a view shows its own in its place. */
export function MobileHeaderSlot({ children }: { children: ReactNode }) {
  const host = useContext(HostContext);
  const claimed = useContext(ClaimedContext);
  return (
    <>
      <div className="frame__own-header" ref={host?.setNode} />
      {claimed ? null : children}
    </>
  );
}

/**
 * A view's own mobile header: drawn where the frame's stands, which gives way while this is shown.
 * Outside a frame it is drawn in place.
 */
export function OwnMobileHeader({ children }: { children: ReactNode }) {
  const host = useContext(HostContext);
  const claim = host?.claim;
  useLayoutEffect(() => claim?.(), [claim]);
  useVisualViewportValues(true);
  if (!host) return <>{children}</>;
  return host.node ? createPortal(children, host.node) : null;
}
