// Opens the palette and an example diagram in the Xcos GUI, for screenshots.sh: the loader
// adds the palette to the palette browser, xcos() opens the diagram beside the browser.
exec(getenv("SFB_XCOS_DIR") + "/loader.sce", -1);
xcos(getenv("SFB_DIAGRAM"));
