// Page loads made by the gate replace the current history entry; tests watch this object.
export const pageLocation = {
  replace(url: string): void {
    window.location.replace(url);
  },
};
