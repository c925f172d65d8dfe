// The plain not-found page. Its inline styles carry the nonce placeholder that the shell
// replaces per response, so they keep working under a nonce-based style policy.

export const STYLE_NONCE_PLACEHOLDER = '__ORVEX_STYLE_NONCE__'

export function notFoundHtml(): string {
  const nonce = STYLE_NONCE_PLACEHOLDER
  return `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover">
<title>404: This page could not be found.</title>
<meta name="description" content="澜岳电竞服务平台">
<link rel="icon" href="/favicon.ico?v=20261124">
<style nonce="${nonce}">
body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0b1220;color:#e8edf6;font-family:system-ui,-apple-system,"Segoe UI",sans-serif}
.orvex-not-found{display:flex;align-items:center;gap:20px}
.orvex-not-found h1{margin:0;padding-right:20px;border-right:1px solid #3a4a63;font-size:24px;font-weight:600}
.orvex-not-found p{margin:0;font-size:14px}
</style>
</head>
<body>
<main class="orvex-not-found"><h1>404</h1><p>This page could not be found.</p></main>
</body>
</html>
`
}
