// Current loop of a permanent-magnet synchronous machine as an Xcos diagram: the block set's
// controllers and transforms wired to a machine made of Xcos's own continuous-time blocks.
//
//   d and q current PI controllers   SFB_PI_AW_F16 (two blocks, Q1.15 per unit, gains in real units)
//   rotor angle to sine and cosine   SFB_SIN_FLTA, SFB_COS_FLTA
//   inverse Park transform           EXPRESSION blocks (volts)
//   DC-bus ripple elimination        SFB_DCRIPPLE_F16FF (duty references against a rippling bus)
//   inverter and machine             EXPRESSION blocks (average inverter, Park transform) and a
//                                    continuous state-space block (CLSS): the d-q machine
//
// The machine turns at a constant electrical speed; the q current request steps at t_step.
// Every parameter is a variable of the diagram's context (Simulation > Set Context in Xcos).
// The block to workspace "pmsm" logs, once per control period: iq_ref, id, iq (A), ud, uq (per
// unit), the duty references alpha and beta (per unit) and the bus voltage (V).

function scs_m = pmsm_current_loop_diagram()
    scs_m = scicos_diagram();
    scs_m.props.title = "pmsm_current_loop";
    scs_m.props.context = [
        "// Control period, horizon and the q current step"
        "Ts = 50e-6; horizon = 0.02; iq_request = 5; t_step = 0.005;"
        "// Per-unit bases: a Q1.15 current of 1.0 is I_BASE amperes, a voltage of 1.0 is V_BASE volts"
        "I_BASE = 10; V_BASE = 16;"
        "// Machine: resistance (ohm), inductances (H), flux (Wb), electrical speed (rad/s)"
        "R = 0.5; Ld = 0.8e-3; Lq = 1.0e-3; psi = 0.01; w = 2*%pi*100;"
        "// DC bus: mean voltage, ripple amplitude (V) and frequency (Hz)"
        "udc = 24; ripple = 1.5; ripple_hz = 300;"
        "// PI controllers by pole-zero cancellation: Kp = wc L, Ki = wc R Ts (per unit), limits"
        "wc = 2*%pi*500; limit = 0.8; sqrt3 = sqrt(3);"
        "kp_d = wc*Ld*I_BASE/V_BASE; kp_q = wc*Lq*I_BASE/V_BASE; ki = wc*R*Ts*I_BASE/V_BASE;"
        "// What the runner logs and plots"
        "log_name = ""pmsm""; log_columns = ""iq_ref,id,iq,ud,uq,duty_alpha,duty_beta,udc"";"
        "plot_top = ""iq_ref,iq,id""; plot_bottom = ""ud,uq,duty_alpha"";"
    ];
    scs_m.props.tf = 0.02 - 25e-6;
    scs_m.props.tol = [1e-6; 1e-6; 1e-10; 50e-6; 0; 0; 0];

    // Time and the quantities that follow from it.
    [scs_m, t] = sfb_place(scs_m, TIME_f("define"), 40, 487);
    [scs_m, ang] = sfb_place(scs_m, sfb_expression(1, "round(u1*w/%pi*32768)"), 175, 820);
    [scs_m, ang_i] = sfb_place(scs_m, sfb_convert(1, 3, 0), 310, 820);
    [scs_m, iqref] = sfb_place(scs_m, sfb_expression(1, "iq_request*(u1>=t_step)"), 175, 630);
    [scs_m, bus] = sfb_place(scs_m, sfb_expression(1, "udc+ripple*sin(2*%pi*ripple_hz*u1)"), 175, 155);

    // Measured currents to Q1.15 errors.
    [scs_m, errd] = sfb_place(scs_m, sfb_expression(1, "-round(u1/I_BASE*32768)"), 310, 440);
    [scs_m, errd_i] = sfb_place(scs_m, sfb_convert(1, 4, 1), 445, 440);
    [scs_m, errq] = sfb_place(scs_m, sfb_expression(2, "round(u1/I_BASE*32768)-round(u2/I_BASE*32768)"), 310, 582);
    [scs_m, errq_i] = sfb_place(scs_m, sfb_convert(1, 4, 1), 445, 582);
    [scs_m, hold_d] = sfb_place(scs_m, CONST_m("define"), 445, 345);
    scs_m.objs(hold_d).graphics.exprs = "int8(0)";
    [scs_m, hold_q] = sfb_place(scs_m, CONST_m("define"), 445, 706);
    scs_m.objs(hold_q).graphics.exprs = "int8(0)";

    // The block set's controllers, angle functions and ripple elimination.
    [scs_m, pid] = sfb_place(scs_m, sfb_palette_block("SFB_PI_AW_F16", ["0"; "kp_d"; "ki"; "limit"; "-limit"], %t, "PI d"), 580, 440);
    [scs_m, piq] = sfb_place(scs_m, sfb_palette_block("SFB_PI_AW_F16", ["0"; "kp_q"; "ki"; "limit"; "-limit"], %t, "PI q"), 580, 582);
    [scs_m, sine] = sfb_place(scs_m, sfb_palette_block("SFB_SIN_FLTA", [], %t, "sine"), 472, 933);
    [scs_m, cosine] = sfb_place(scs_m, sfb_palette_block("SFB_COS_FLTA", [], %t, "cosine"), 634, 933);
    [scs_m, ud] = sfb_place(scs_m, sfb_convert(4, 1, 0), 715, 440);
    [scs_m, uq] = sfb_place(scs_m, sfb_convert(4, 1, 0), 715, 582);
    [scs_m, va] = sfb_place(scs_m, sfb_expression(4, "(u1*u4-u2*u3)*V_BASE/32768"), 850, 582);
    [scs_m, vb] = sfb_place(scs_m, sfb_expression(4, "(u1*u3+u2*u4)*V_BASE/32768"), 850, 440);
    [scs_m, dcr] = sfb_place(scs_m, sfb_palette_block("SFB_DCRIPPLE_F16FF", [], %t, "ripple elimination"), 985, 487);
    [scs_m, da] = sfb_place(scs_m, sfb_convert(4, 1, 0), 1120, 582);
    [scs_m, db] = sfb_place(scs_m, sfb_convert(4, 1, 0), 1120, 440);

    // Average inverter (a duty reference of 1.0 gives the bus voltage over sqrt(3)), Park
    // transform at the rotor angle, and the d-q machine.
    [scs_m, vd] = sfb_place(scs_m, sfb_expression(4, "(u1*cos(w*u4)+u2*sin(w*u4))/32768*u3/sqrt3"), 1255, 582);
    [scs_m, vq] = sfb_place(scs_m, sfb_expression(4, "(u2*cos(w*u4)-u1*sin(w*u4))/32768*u3/sqrt3"), 1255, 440);
    [scs_m, one] = sfb_place(scs_m, CONST_m("define"), 1255, 297);
    scs_m.objs(one).graphics.exprs = "1";
    mux = MUX("define");
    mux.graphics.exprs = "3";
    mux.model.in = [1; 1; 1];
    mux.model.out = 3;
    [scs_m, u] = sfb_place(scs_m, mux, 1390, 487);
    machine = CLSS("define");
    machine.graphics.exprs = ["[-R/Ld, w*Lq/Ld; -w*Ld/Lq, -R/Lq]"; "[1/Ld, 0, 0; 0, 1/Lq, -w*psi/Lq]"; "eye(2, 2)"; "zeros(2, 3)"; "[0; 0]"];
    [scs_m, pmsm] = sfb_place(scs_m, machine, 1525, 487);
    demux = DEMUX("define");
    demux.graphics.exprs = "2";
    demux.model.in = 2;
    demux.model.out = [1; 1];
    [scs_m, idq] = sfb_place(scs_m, demux, 1660, 487);

    // Log: currents (iq_ref, id, iq), per-unit voltages and duties, bus voltage; a scope of the currents.
    mi = MUX("define");
    mi.graphics.exprs = "3";
    mi.model.in = [1; 1; 1];
    mi.model.out = 3;
    [scs_m, cur] = sfb_place(scs_m, mi, 1795, 677);
    mu = MUX("define");
    mu.graphics.exprs = "4";
    mu.model.in = [1; 1; 1; 1];
    mu.model.out = 4;
    [scs_m, volt] = sfb_place(scs_m, mu, 1795, 297);
    gain = GAINBLK("define");
    gain.graphics.exprs = ["1/32768"; "0"];
    [scs_m, per_unit] = sfb_place(scs_m, gain, 1930, 297);
    ml = MUX("define");
    ml.graphics.exprs = "[3; 4; 1]";
    ml.model.in = [3; 4; 1];
    ml.model.out = 8;
    [scs_m, logged] = sfb_place(scs_m, ml, 2065, 487);
    sink = TOWS_c("define");
    sink.graphics.exprs = ["round(horizon/Ts)"; "pmsm"; "0"];
    [scs_m, tows] = sfb_place(scs_m, sink, 2200, 487);
    scope = CSCOPE("define");
    scope.graphics.exprs(5:7) = ["-2"; "8"; "0.02"];
    [scs_m, scp] = sfb_place(scs_m, scope, 1930, 820);

    scs_m = sfb_wire(scs_m, [t, 1], [ang, 1; iqref, 1; bus, 1; vd, 4; vq, 4]);
    scs_m = sfb_wire(scs_m, [ang, 1], [ang_i, 1]);
    scs_m = sfb_wire(scs_m, [ang_i, 1], [sine, 1; cosine, 1]);
    scs_m = sfb_wire(scs_m, [sine, 1], [va, 3; vb, 3]);
    scs_m = sfb_wire(scs_m, [cosine, 1], [va, 4; vb, 4]);
    scs_m = sfb_wire(scs_m, [iqref, 1], [errq, 1; cur, 1]);
    scs_m = sfb_wire(scs_m, [errd, 1], [errd_i, 1]);
    scs_m = sfb_wire(scs_m, [errq, 1], [errq_i, 1]);
    scs_m = sfb_wire(scs_m, [errd_i, 1], [pid, 1]);
    scs_m = sfb_wire(scs_m, [errq_i, 1], [piq, 1]);
    scs_m = sfb_wire(scs_m, [hold_d, 1], [pid, 2]);
    scs_m = sfb_wire(scs_m, [hold_q, 1], [piq, 2]);
    scs_m = sfb_wire(scs_m, [pid, 1], [ud, 1]);
    scs_m = sfb_wire(scs_m, [piq, 1], [uq, 1]);
    scs_m = sfb_wire(scs_m, [ud, 1], [va, 1; vb, 1; volt, 1]);
    scs_m = sfb_wire(scs_m, [uq, 1], [va, 2; vb, 2; volt, 2]);
    scs_m = sfb_wire(scs_m, [bus, 1], [dcr, 1; vd, 3; vq, 3; logged, 3]);
    scs_m = sfb_wire(scs_m, [va, 1], [dcr, 2]);
    scs_m = sfb_wire(scs_m, [vb, 1], [dcr, 3]);
    scs_m = sfb_wire(scs_m, [dcr, 1], [da, 1]);
    scs_m = sfb_wire(scs_m, [dcr, 2], [db, 1]);
    scs_m = sfb_wire(scs_m, [da, 1], [vd, 1; vq, 1; volt, 3]);
    scs_m = sfb_wire(scs_m, [db, 1], [vd, 2; vq, 2; volt, 4]);
    scs_m = sfb_wire(scs_m, [vd, 1], [u, 1]);
    scs_m = sfb_wire(scs_m, [vq, 1], [u, 2]);
    scs_m = sfb_wire(scs_m, [one, 1], [u, 3]);
    scs_m = sfb_wire(scs_m, [u, 1], [pmsm, 1]);
    scs_m = sfb_wire(scs_m, [pmsm, 1], [idq, 1]);
    scs_m = sfb_wire(scs_m, [idq, 1], [errd, 1; cur, 2]);
    scs_m = sfb_wire(scs_m, [idq, 2], [errq, 2; cur, 3]);
    scs_m = sfb_wire(scs_m, [cur, 1], [logged, 1; scp, 1]);
    scs_m = sfb_wire(scs_m, [volt, 1], [per_unit, 1]);
    scs_m = sfb_wire(scs_m, [per_unit, 1], [logged, 2]);
    scs_m = sfb_wire(scs_m, [logged, 1], [tows, 1]);
    scs_m = sfb_clock(scs_m, "Ts", [pid, piq, sine, cosine, dcr, tows, scp]);
endfunction
