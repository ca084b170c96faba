function style = sfb_xcos_style(info)
    // The block shows its module's name below it; its ports carry their names inside.
    style = "blockWithLabel;verticalLabelPosition=bottom;verticalAlign=top;spacing=2;displayedLabel=" + info.module;
endfunction
