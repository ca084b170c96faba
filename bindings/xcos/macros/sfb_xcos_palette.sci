function sfb_xcos_palette()
    // Adds the palette to the palette browser: one sub-palette per family under the title.
    [title, families, blocks] = sfb_xcos_families();
    for k = 1:size(families, "*")
        pal = xcosPal(families(k));
        guis = blocks(k);
        for j = 1:size(guis, "*")
            pal = xcosPalAddBlock(pal, guis(j), [], sfb_xcos_style(struct("module", convstr(guis(j), "l"))));
        end
        xcosPalAdd(pal, title);
    end
endfunction
