import { useEffect, useState, type ImgHTMLAttributes } from 'react'
import { serviceOrigin } from '../api'
import { contentImageUrl } from './merge'

export interface ContentImageProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, 'src'> {
  /** An image field's value: own file name, "site-image:" key, or a "data:image/" URL. */
  value: string | undefined | null
}

const SITE_IMAGE = 'site-image:'

/** Loads a service image as an object URL; gives nothing while loading or when it failed. */
function useSiteImage(key: string | undefined): string | undefined {
  const [url, setUrl] = useState<string>()
  useEffect(() => {
    setUrl(undefined)
    if (key === undefined) return
    const controller = new AbortController()
    let objectUrl: string | undefined
    fetch(`${serviceOrigin}/api/site-images/${encodeURIComponent(key)}`, { cache: 'no-store', signal: controller.signal })
      .then((response) => (response.ok ? response.blob() : undefined))
      .then((blob) => {
        if (!blob || controller.signal.aborted) return
        objectUrl = URL.createObjectURL(blob)
        setUrl(objectUrl)
      })
      .catch(() => {
        // A missing service image leaves the element without a source; its place stays.
      })
    return () => {
      controller.abort()
      if (objectUrl) URL.revokeObjectURL(objectUrl)
    }
  }, [key])
  return url
}

/** Shows an image field of the site content. */
export function ContentImage({ value, alt = '', ...rest }: ContentImageProps) {
  const text = value ?? ''
  const siteKey = text.startsWith(SITE_IMAGE) ? text.slice(SITE_IMAGE.length) : undefined
  const serviceUrl = useSiteImage(siteKey)
  const src = siteKey !== undefined ? serviceUrl : contentImageUrl(text)
  const marker = text.startsWith('data:image/') ? 'upload' : text
  return <img {...rest} alt={alt} src={src} data-content-image={marker} />
}
