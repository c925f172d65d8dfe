import {
  Activity, AlertTriangle, ArrowLeftRight, ArrowRight, Banknote, BanknoteArrowUp, BarChart3, Bell,
  BellRing, Bookmark, CalendarDays, ChartPie, Check, CheckCircle2, ChevronLeft, ChevronRight, CircleDollarSign,
  CircleUser, ClipboardCheck, ClipboardList, Clock, Compass, Copy, CreditCard, Download, Ellipsis, Eye, File, FilePen,
  Files, Filter, Fingerprint, Gamepad2, Gauge, Gift, GitCommitVertical, Headset, Heart, House, IdCard, Image, Key,
  LayoutDashboard, LayoutGrid, LifeBuoy, ListOrdered, Lock, LogOut, Medal, Megaphone, Menu, MessageCircle,
  MessageSquare, MessageSquareHeart, MessagesSquare, Newspaper, Package, Percent, Phone, Plus, Radar, Receipt,
  RefreshCw, Scale, Search, Send, Settings, Share, Shield, ShieldCheck, ShoppingBag, ShoppingCart, Sparkles, Split,
  Star, Store, Swords, Tag, Target, Trophy, Upload, User, UserCheck, Users, Wallet, X, Zap, Ticket,
  type LucideIcon,
} from "lucide-react";

// Names used by view tables, site content and components.
const icons = {
  dashboard: LayoutDashboard,
  compass: Compass,
  target: Target,
  cart: ShoppingCart,
  credit: CreditCard,
  users: Users,
  user: User,
  phone: Phone,
  orders: ListOrdered,
  file: File,
  chat: MessageCircle,
  shield: Shield,
  star: Star,
  bell: Bell,
  gift: Gift,
  lock: Lock,
  wallet: Wallet,
  usercheck: UserCheck,
  tag: Tag,
  dispatch: Send,
  check: Check,
  chart: BarChart3,
  photo: Image,
  headset: Headset,
  activity: Activity,
  settings: Settings,
  right: ChevronRight,
  left: ChevronLeft,
  arrow: ArrowRight,
  next: ChevronRight,
  search: Search,
  plus: Plus,
  close: X,
  download: Download,
  upload: Upload,
  refresh: RefreshCw,
  clock: Clock,
  alert: AlertTriangle,
  success: CheckCircle2,
  logout: LogOut,
  menu: Menu,
  grid: LayoutGrid,
  filter: Filter,
  more: Ellipsis,
  wechat: MessageSquare,
  alipay: CircleDollarSign,
  brand: Sparkles,
  eye: Eye,
  heart: Heart,
  send: Send,
  copy: Copy,
  export: Share,
  trophy: Trophy,
  home: House,
  storefront: Store,
  swords: Swords,
  gamepad: Gamepad2,
  calendarEvent: CalendarDays,
  receipt: Receipt,
  userCircle: CircleUser,
  bookmark: Bookmark,
  lifebuoy: LifeBuoy,
  bolt: Zap,
  gauge: Gauge,
  radar: Radar,
  clipboardList: ClipboardList,
  timeline: GitCommitVertical,
  messages: MessagesSquare,
  filePencil: FilePen,
  idBadge: IdCard,
  cashMove: BanknoteArrowUp,
  messageStar: MessageSquareHeart,
  shieldLock: ShieldCheck,
  giftCard: Ticket,
  overviewChart: ChartPie,
  militaryRank: Medal,
  packages: Package,
  files: Files,
  split: Split,
  clipboardCheck: ClipboardCheck,
  scale: Scale,
  percentage: Percent,
  cashReview: Banknote,
  exchange: ArrowLeftRight,
  article: Newspaper,
  speakerphone: Megaphone,
  notification: BellRing,
  key: Key,
  fingerprint: Fingerprint,
  rewardBag: ShoppingBag,
} satisfies Record<string, LucideIcon>;

export type IconName = keyof typeof icons;
export const iconNames = Object.keys(icons) as IconName[];

export interface IconProps {
  name: string;
  size?: number;
  className?: string;
  /** Decorative by default; pass a label when the icon carries meaning on its own. */
  label?: string;
}

export function Icon({ name, size = 18, className, label }: IconProps) {
  const Glyph: LucideIcon = (icons as Record<string, LucideIcon>)[name] ?? icons.file;
  return (
    <Glyph
      size={size}
      strokeWidth={1.65}
      className={className ? `ui-icon ${className}` : "ui-icon"}
      data-icon={name in icons ? name : "file"}
      aria-hidden={label ? undefined : true}
      aria-label={label}
      role={label ? "img" : undefined}
    />
  );
}
