import { cleanup } from '@testing-library/react'
import { afterEach, beforeAll } from 'vitest'
import { loadParts } from '../src/parts'

// Screens are rendered as the program's page renders them once its later part (the dialogs) is
// loaded; the page's start, which waits for it, is tested on its own.
beforeAll(() => loadParts())

afterEach(() => cleanup())
