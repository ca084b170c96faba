// Simulates an example diagram headless and writes its log as CSV: the time and the columns
// the diagram's context names (log_name, log_columns), one row per logged step. Driven by
// run_diagram.sh through the environment:
//   SFB_XCOS_DIR  the palette's folder (with loader.sce)
//   SFB_DIAGRAM   the .zcos file
//   SFB_CSV       where the CSV goes
//   SFB_HORIZON   a simulated time other than the diagram's (optional)
// Ends through the palette's exit function (Scilab can hang in its own teardown after a
// simulation): status 0 once the CSV is written, 1 otherwise.
exec(getenv("SFB_XCOS_DIR") + "/loader.sce", -1);
// Xcos tells a problem of a diagram in a modal window, which nobody would close here: the
// text goes to the console instead.
funcprot(0);
function answer = messagebox(text, varargin)
    mprintf("%s\n", text);
    answer = 1;
endfunction
sfb_status = 1;
try
    if ~importXcosDiagram(getenv("SFB_DIAGRAM")) then
        error("cannot read the diagram " + getenv("SFB_DIAGRAM"));
    end
    if getenv("SFB_HORIZON", "") <> "" then
        scs_m.props.context($ + 1) = "horizon = " + getenv("SFB_HORIZON") + ";";
    end
    execstr(scs_m.props.context);
    scs_m.props.tf = horizon - Ts / 2;
    Info = scicos_simulate(scs_m, list(), "nw");
    execstr("sfb_logged = " + log_name + ";");
    sfb_table = [sfb_logged.time, double(sfb_logged.values)];
    sfb_lines = "t," + log_columns;
    for i = 1:size(sfb_table, 1)
        sfb_lines($ + 1) = strcat(msprintf("%.17g\n", sfb_table(i, :)'), ",");
    end
    mputl(sfb_lines, getenv("SFB_CSV"));
    mputl(["top " + strsubst(plot_top, ",", " "); "bottom " + strsubst(plot_bottom, ",", " ")], getenv("SFB_CSV") + ".plot");
    sfb_status = 0;
catch
    mprintf("%s\n", lasterror());
end
sfb_xcos_exit(sfb_status);
