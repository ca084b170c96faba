// A speed ramp feeding the angle tracking observer, as an Xcos diagram.
//
//   speed ramp                 SFB_FLEXRAMP_FLT (0 to speed_target rad/s in ramp_time)
//   rotor angle                a discrete integrator (DLR: Ts/(z - 1)) of the speed
//   resolver signals           EXPRESSION blocks: sine and cosine of the angle
//   angle tracking observer    SFB_ANGLETRACK_A32FF: the estimated angle (A32) and speed
//
// The observer is a type-2 tracking loop: its speed estimate moves the position by
// pi * thetaGain per step and unit, so one unit of speed estimate is pi * thetaGain / Ts
// rad/s; errorGain and leadGain place its poles for a natural frequency wn and damping zeta.
// The block to workspace "tracking" logs, once per period: the ramp's speed (rad/s), the
// angle wrapped to [-pi, pi) and the estimated angle (rad), the estimated speed (rad/s).

function scs_m = ramp_angle_observer_diagram()
    scs_m = scicos_diagram();
    scs_m.props.title = "ramp_angle_observer";
    scs_m.props.context = [
        "// Period, horizon, and the speed ramp (rad/s, electrical)"
        "Ts = 1e-4; horizon = 0.1; speed_target = 2*%pi*50; ramp_time = 0.05;"
        "// Observer: thetaGain sets its speed unit; errorGain and leadGain its dynamics"
        "thetaGain = 0.03125; wn = 2*%pi*100; zeta = 0.7;"
        "errorGain = (wn*Ts)^2/(%pi*thetaGain); leadGain = 2*zeta*thetaGain/(wn*Ts);"
        "speed_unit = %pi*thetaGain/Ts;"
        "// What the runner logs and plots"
        "log_name = ""tracking""; log_columns = ""speed,angle,estimated_angle,estimated_speed"";"
        "plot_top = ""angle,estimated_angle""; plot_bottom = ""speed,estimated_speed"";"
    ];
    scs_m.props.tf = 0.1 - 0.5e-4;

    [scs_m, ramp] = sfb_place(scs_m, sfb_palette_block("SFB_FLEXRAMP_FLT", ["0"; "ramp_time"; "speed_target"; "Ts"; "1"; "0"], %t, "speed ramp"), 40, 500);
    integ = DLR("define");
    integ.graphics.exprs = ["Ts"; "z - 1"];
    [scs_m, theta] = sfb_place(scs_m, integ, 210, 500);
    [scs_m, s] = sfb_place(scs_m, sfb_expression(1, "sin(u1)"), 380, 610);
    [scs_m, c] = sfb_place(scs_m, sfb_expression(1, "cos(u1)"), 380, 500);
    [scs_m, wrapped] = sfb_place(scs_m, sfb_expression(1, "u1-2*%pi*floor((u1+%pi)/(2*%pi))"), 380, 335);
    [scs_m, obs] = sfb_place(scs_m, sfb_palette_block("SFB_ANGLETRACK_A32FF", ["0"; "errorGain"; "leadGain"; "thetaGain"; "0"], %t, "observer"), 550, 555);
    [scs_m, est_d] = sfb_place(scs_m, sfb_convert(3, 1, 0), 720, 610);
    [scs_m, est] = sfb_place(scs_m, sfb_expression(1, "u1*%pi/32768"), 890, 610);
    [scs_m, speed] = sfb_place(scs_m, sfb_expression(1, "u1*speed_unit"), 890, 478);
    mux = MUX("define");
    mux.graphics.exprs = "4";
    mux.model.in = [1; 1; 1; 1];
    mux.model.out = 4;
    [scs_m, logged] = sfb_place(scs_m, mux, 1060, 555);
    sink = TOWS_c("define");
    sink.graphics.exprs = ["round(horizon/Ts)"; "tracking"; "0"];
    [scs_m, tows] = sfb_place(scs_m, sink, 1230, 555);
    scope = CSCOPE("define");
    scope.graphics.exprs(5:7) = ["-4"; "4"; "0.1"];
    mi = MUX("define");
    mi.graphics.exprs = "2";
    mi.model.in = [1; 1];
    mi.model.out = 2;
    [scs_m, angles] = sfb_place(scs_m, mi, 1060, 335);
    [scs_m, scp] = sfb_place(scs_m, scope, 1230, 335);

    scs_m = sfb_wire(scs_m, [ramp, 1], [theta, 1; logged, 1]);
    scs_m = sfb_wire(scs_m, [theta, 1], [s, 1; c, 1; wrapped, 1]);
    scs_m = sfb_wire(scs_m, [s, 1], [obs, 1]);
    scs_m = sfb_wire(scs_m, [c, 1], [obs, 2]);
    scs_m = sfb_wire(scs_m, [wrapped, 1], [logged, 2; angles, 1]);
    scs_m = sfb_wire(scs_m, [obs, 1], [est_d, 1]);
    scs_m = sfb_wire(scs_m, [est_d, 1], [est, 1]);
    scs_m = sfb_wire(scs_m, [est, 1], [logged, 3; angles, 2]);
    scs_m = sfb_wire(scs_m, [obs, 2], [speed, 1]);
    scs_m = sfb_wire(scs_m, [speed, 1], [logged, 4]);
    scs_m = sfb_wire(scs_m, [logged, 1], [tows, 1]);
    scs_m = sfb_wire(scs_m, [angles, 1], [scp, 1]);
    scs_m = sfb_clock(scs_m, "Ts", [ramp, theta, obs, tows, scp]);
endfunction
