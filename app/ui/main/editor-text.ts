// The editor holds every line break as a line feed; files may hold any of the three.
const lineBreaks = /\r\n?/g;

export const asEditorText = (text: string) => text.replace(lineBreaks, '\n');
