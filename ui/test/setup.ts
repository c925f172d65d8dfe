import '@testing-library/jest-dom/vitest'
import { cleanup } from '@testing-library/react'
import { afterEach } from 'vitest'

afterEach(() => {
  // Node-environment files (build and artwork checks) have no DOM to clean.
  if (typeof document === 'undefined') return
  cleanup()
  sessionStorage.clear()
  localStorage.clear()
})
