function style = sfb_xcos_style(info)
    // The block shows its module's name.
    style = "blockWithLabel;verticalLabelPosition=middle;verticalAlign=middle;spacing=4;displayedLabel=" + info.module;
endfunction
