/* A small DLL that tests/wine/space_helper.c copies into its memory by hand, never loading it:
   its headers and sections, one export. */
__declspec(dllexport) int space_add(int a, int b) {
  return a + b;
}
