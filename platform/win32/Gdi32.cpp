// Loaded by name as the system's GDI library; its functions come from KorWin32.
