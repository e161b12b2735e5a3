// Small JPEG previews of images the palette attaches.

const THUMBNAIL_QUALITY = 0.82;
const THUMBNAIL_SIDE = 96;

// The preview's size: the image scaled down (never up) to fit THUMBNAIL_SIDE, at least a pixel a side.
export function thumbnailSize(width: number, height: number): [number, number] {
  const scale = Math.min(1, THUMBNAIL_SIDE / Math.max(width, height, 1));
  return [Math.max(1, Math.round(width * scale)), Math.max(1, Math.round(height * scale))];
}

// A data URL of the image scaled by thumbnailSize, or '' when it does not load.
export function thumbnail(source: string): Promise<string> {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => {
      try {
        const [width, height] = thumbnailSize(image.naturalWidth, image.naturalHeight);
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d');
        if (!context) return resolve('');
        context.drawImage(image, 0, 0, width, height);
        resolve(canvas.toDataURL('image/jpeg', THUMBNAIL_QUALITY));
      } catch {
        resolve('');
      }
    };
    image.onerror = () => resolve('');
    image.src = source;
  });
}

export function dataUrl(mime: string, base64: string): string {
  return `data:${mime};base64,${base64}`;
}

// A pasted file's bytes in base64.
export function readBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error?.message ?? 'could not read the pasted file');
    reader.readAsDataURL(file);
  });
}
