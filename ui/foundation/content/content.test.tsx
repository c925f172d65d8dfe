import { act, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeService, lostConnection, type Answer } from '../../test/fakeService'
import { serviceOrigin } from '../api'
import {
  ContentImage,
  contentImageUrl,
  DEFAULT_SECTIONS,
  mergeSections,
  siteSection,
  SiteContentProvider,
  type SiteContext,
} from './index'

describe('mergeSections', () => {
  it('overlays field by field, keeps extra fields and drops unknown sections', () => {
    const merged = mergeSections({
      brand: { name: '新品牌', slogan: '额外字段', logo: 42 },
      unknown: { a: 'b' },
      home: 'not an object',
    })
    expect(merged.brand).toEqual({ ...DEFAULT_SECTIONS.brand, name: '新品牌', slogan: '额外字段' })
    expect(merged.home).toEqual(DEFAULT_SECTIONS.home)
    expect(merged).not.toHaveProperty('unknown')
    expect(Object.keys(merged)).toEqual(Object.keys(DEFAULT_SECTIONS))
  })

  it.each([
    ['site-image:logo-7', `${serviceOrigin}/api/site-images/logo-7`],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ['club-hero.webp', '/assets/club-hero.webp'],
    ['', '/assets/club-brand.webp'],
  ])('contentImageUrl(%j)', (value, url) => {
    expect(contentImageUrl(value)).toBe(url)
  })
})

function Probe({ onContext, section }: { onContext: (context: SiteContext) => void; section: string }) {
  onContext(siteSection())
  const fields = siteSection(section)
  return <output data-testid="section">{JSON.stringify(fields)}</output>
}

describe('SiteContentProvider', () => {
  let latest: SiteContext
  const renderProvider = (section = 'brand') =>
    render(
      <SiteContentProvider>
        <Probe section={section} onContext={(context) => (latest = context)} />
      </SiteContentProvider>,
    )
  const flush = () => act(async () => {
    await vi.advanceTimersByTimeAsync(0)
  })

  beforeEach(() => {
    vi.useFakeTimers()
    document.title = '澜岳电竞'
  })
  afterEach(() => vi.useRealTimers())

  it('an answer with only brand.name changes the title and keeps every other default', async () => {
    const { seen } = fakeService(() => ({ body: { sections: { brand: { name: '星河电竞' } } } }))
    renderProvider()
    await flush()
    expect(document.title).toBe('星河电竞')
    expect(latest.sections.brand).toEqual({ ...DEFAULT_SECTIONS.brand, name: '星河电竞' })
    expect(latest.sections.home).toEqual(DEFAULT_SECTIONS.home)
    expect(latest.error).toBe('')
    // A plain request: no session, no client headers, no caching.
    expect(seen[0].url).toBe(`${serviceOrigin}/api/site-content`)
    expect([...seen[0].headers.keys()]).toEqual([])
    expect(seen[0].cache).toBe('no-store')
  })

  it('an unknown section is not offered', async () => {
    fakeService(() => ({ body: { sections: { lottery: { title: 'x' } } } }))
    renderProvider('lottery')
    await flush()
    expect(screen.getByTestId('section')).toHaveTextContent('{}')
    expect(latest.sections).not.toHaveProperty('lottery')
  })

  it.each<[string, Answer, string]>([
    ['a refusal', { status: 503, body: {} }, '运营内容暂时无法读取'],
    ['an answer without sections', { body: { runtime: 'x' } }, '运营内容暂时无法读取'],
    ['a lost connection', lostConnection(), 'Failed to fetch'],
  ])('after %s the last good content stays and error is set', async (_case, failure, message) => {
    const answers: Answer[] = [{ body: { sections: { brand: { name: '星河电竞' } } } }, failure, { body: { sections: {} } }]
    fakeService(() => answers.shift()!)
    renderProvider()
    await flush()
    act(() => window.dispatchEvent(new Event('orvex:site-content')))
    await flush()
    expect(latest.error).toBe(message)
    expect(latest.sections.brand.name).toBe('星河电竞')
    act(() => latest.refresh())
    await flush()
    expect(latest.error).toBe('')
    expect(latest.sections.brand.name).toBe('澜岳电竞')
  })

  it('refreshes every 30 s while visible, on focus and on becoming visible; stops when closed', async () => {
    const { fetchMock } = fakeService(() => ({ body: { sections: {} } }))
    let visibility: DocumentVisibilityState = 'visible'
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    const view = renderProvider()
    await flush()
    expect(fetchMock).toHaveBeenCalledTimes(1)
    await act(() => vi.advanceTimersByTimeAsync(30_000))
    expect(fetchMock).toHaveBeenCalledTimes(2)
    visibility = 'hidden'
    await act(() => vi.advanceTimersByTimeAsync(60_000))
    expect(fetchMock).toHaveBeenCalledTimes(2)
    visibility = 'visible'
    act(() => document.dispatchEvent(new Event('visibilitychange')))
    act(() => window.dispatchEvent(new Event('focus')))
    await flush()
    expect(fetchMock).toHaveBeenCalledTimes(4)
    view.unmount()
    await act(() => vi.advanceTimersByTimeAsync(90_000))
    window.dispatchEvent(new Event('focus'))
    expect(fetchMock).toHaveBeenCalledTimes(4)
  })

  it('drops an older answer that arrives after a newer one', async () => {
    const pending: Array<(answer: Answer) => void> = []
    fakeService(() => new Promise<Answer>((resolve) => pending.push(resolve)))
    renderProvider()
    await flush()
    act(() => latest.refresh())
    await flush()
    await act(async () => pending[1]({ body: { sections: { brand: { name: '新' } } } }))
    await act(async () => pending[0]({ body: { sections: { brand: { name: '旧' } } } }))
    await flush()
    expect(latest.sections.brand.name).toBe('新')
  })

  it('shows the sandbox banner only while the runtime is alipay_sandbox', async () => {
    const answers: Answer[] = [{ body: { sections: {}, runtime: 'alipay_sandbox' } }, { body: { sections: {}, runtime: 'production' } }]
    fakeService(() => answers.shift()!)
    renderProvider()
    await flush()
    expect(screen.getByText('支付宝官方沙箱 · 虚拟资金 · 独立测试库')).toBeInTheDocument()
    act(() => latest.refresh())
    await flush()
    expect(screen.queryByText('支付宝官方沙箱 · 虚拟资金 · 独立测试库')).toBeNull()
  })
})

describe('ContentImage', () => {
  it('loads a service image once through an object URL and revokes it when it goes', async () => {
    const createObjectURL = vi.fn(() => 'blob:logo')
    const revokeObjectURL = vi.fn()
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL, revokeObjectURL }))
    const { seen } = fakeService(() => ({ text: 'WEBP' }))
    const view = render(<ContentImage value="site-image:logo-7" alt="标志" className="logo" />)
    const image = screen.getByRole('img', { name: '标志' })
    expect(image).not.toHaveAttribute('src')
    await vi.waitFor(() => expect(image).toHaveAttribute('src', 'blob:logo'))
    expect(image).toHaveAttribute('data-content-image', 'site-image:logo-7')
    expect(image).toHaveClass('logo')
    view.rerender(<ContentImage value="site-image:logo-7" alt="标志" className="logo big" />)
    expect(seen.map((r) => r.url)).toEqual([`${serviceOrigin}/api/site-images/logo-7`])
    view.unmount()
    expect(revokeObjectURL).toHaveBeenCalledWith('blob:logo')
  })

  it('a missing service image leaves the element without a source', async () => {
    const { fetchMock } = fakeService(() => ({ status: 404 }))
    render(<ContentImage value="site-image:gone" alt="" />)
    await vi.waitFor(() => expect(fetchMock).toHaveBeenCalled())
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(document.querySelector('img')).not.toHaveAttribute('src')
  })

  it.each([
    ['club-hero.webp', '/assets/club-hero.webp', 'club-hero.webp'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA', 'upload'],
  ])('shows %s directly', (value, src, marker) => {
    const { fetchMock } = fakeService(() => ({}))
    render(<ContentImage value={value} alt="" />)
    const image = document.querySelector('img')!
    expect(image).toHaveAttribute('src', src)
    expect(image).toHaveAttribute('data-content-image', marker)
    expect(fetchMock).not.toHaveBeenCalled()
  })
})
