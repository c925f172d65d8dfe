import "./components.css";

export { Icon, iconNames, type IconName, type IconProps } from "./icons";
export {
  tierLabel, tierOrder, unitLabel, quantityLabel, orderQuantity, badgeTone, formatMoney, formatTime, countText, paginate, PAGE_SIZE,
  type BadgeTone, type PageSlice, type QuantityOrder,
} from "./labels";
export { isMobileLayout, useMobileLayout, MOBILE_QUERY } from "./layout";
export {
  MotionPreferenceProvider, useMotion, useViewEnter, readMotionPreference, MOTION_STORAGE_KEY, MOTION_EASING,
  type MotionPreference, type MotionState,
} from "./motion";
export {
  Button, OverlayButton, TextLink, Panel, PageHeading, Stat, Stats, Tabs, Notice, EmptyState, Money, Avatar, BRAND_IMAGE,
  Timeline, KeyValueList, Progress, Badge, TextInput, TextArea, Checkbox,
  type ButtonProps, type ButtonStyle, type ButtonSize, type TabsProps,
} from "./basics";
export { Dialog, type DialogProps } from "./dialog";
export { LeaveDialog, type LeaveDialogProps } from "./leave-dialog";
export { Field, useField, focusFirstInvalid, useInvalidFocus, type FieldProps, type FieldInfo } from "./field";
export { Select, chosenOption, type SelectProps, type SelectOption } from "./select";
export { DataTable, MobileCardList, Pager, filterRows, type DataTableProps, type TableColumn, type TableRow, type PagerProps } from "./table";
export { MobileOrderCard, type MobileOrderCardProps, type OrderCardOrder } from "./order-card";
export { AccountHub, BackToHub, type AccountHubProps, type HubCard, type HubGroup } from "./account-hub";
