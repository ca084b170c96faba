// Builds the example diagrams and saves them as .zcos files, to open in Xcos or to simulate
// with run_diagram.sh. Driven through the environment: SFB_XCOS_DIR (the palette's folder,
// with loader.sce), SFB_EXAMPLES (this folder), SFB_OUT (where the .zcos files go). Needs
// Scilab with its Java machine (scilab -nw); no display.
exec(getenv("SFB_XCOS_DIR") + "/loader.sce", -1);
sfb_status = 1;
try
    exec(getenv("SFB_EXAMPLES") + "/sfb_diagram_tools.sci", -1);
    exec(getenv("SFB_EXAMPLES") + "/pmsm_current_loop.sci", -1);
    exec(getenv("SFB_EXAMPLES") + "/ramp_angle_observer.sci", -1);
    xcosDiagramToScilab(getenv("SFB_OUT") + "/pmsm_current_loop.zcos", sfb_finish(pmsm_current_loop_diagram()));
    xcosDiagramToScilab(getenv("SFB_OUT") + "/ramp_angle_observer.zcos", sfb_finish(ramp_angle_observer_diagram()));
    sfb_status = 0;
catch
    mprintf("%s\n", lasterror());
end
sfb_xcos_exit(sfb_status);
