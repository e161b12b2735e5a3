import { errorText } from '../../lib/ipc';

// Runs one action of a section: clears its error line first, puts a rejection's text there.
export async function act<T>(showError: (text: string) => void, action: () => Promise<T>): Promise<T | undefined> {
  showError('');
  try {
    return await action();
  } catch (error) {
    showError(errorText(error));
    return undefined;
  }
}
