// Loads the motor-control blocks into Scilab: the computational function and the Scilab
// functions of the dialogs (one library), the thirty-one interface functions, and, in a
// Scilab with graphics, the palette "Motor-control blocks" in the palette browser.
//
//   exec build/xcos/loader.sce     (or <prefix>/share/sfb-blockset/xcos/loader.sce when installed)
//
// The modules and bus definitions are those of the same tree; BLOCKHOST_MODULES and
// BLOCKHOST_BUSES, set before the first block opens, name others.
sfb_xcos_root = get_absolute_file_path("loader.sce");
loadXcosLibs();
loadScicos();
if ~c_link("sfb_xcos_block") then
    link(sfb_xcos_root + "libsfb_xcos.so", "sfb_xcos_block", "c");
end
if ~isdef("sfb_xcos_check") then
    addinter(sfb_xcos_root + "libsfb_xcos.so", "sfb_xcos_gw", ["sfb_xcos_check", "sfb_xcos_exit"]);
end
getd(sfb_xcos_root + "macros");
if getscilabmode() == "STD" then
    // Debian's Scilab 6.1.1 ships the native half of the palette browser's access to Scilab
    // variables as libscitypes-java.so, while its Java half loads "typesjni": loaded here by
    // path, xcosPalAdd can read the palette.
    sfb_xcos_types = [SCI + "/../../lib/scilab/libscitypes-java.so"; "/usr/lib/scilab/libscitypes-java.so"];
    sfb_xcos_types = sfb_xcos_types(isfile(sfb_xcos_types));
    if sfb_xcos_types <> [] then
        jimport java.lang.System;
        System.load(sfb_xcos_types(1));
        clear System;
    end
    clear sfb_xcos_types;
    sfb_xcos_palette();
end
clear sfb_xcos_root;
