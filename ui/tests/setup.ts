import { cleanup } from '@testing-library/react'
import { afterEach, beforeAll } from 'vitest'
import { loadParts } from '../src/parts'

// Screens are rendered as the program's page renders them once its later parts (the dialogs,
// the virtualiser) are loaded; the page's start, which waits for them, is tested on its own.
beforeAll(() => loadParts())

afterEach(() => cleanup())
