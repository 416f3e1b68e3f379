# Mends what JUCE 7's LV2 wrapper writes into a bundle's manifest.ttl,
# dsp.ttl and ui.ttl so that lv2_validate accepts it, keeping everything
# hosts read (parameters, ranges, scale points, author, UI features):
#
#   dsp.ttl    lv2:portProperty belongs to ports only: the parameters'
#              "lv2:portProperty lv2:enumeration" goes (their scale points
#              stay). doap:maintainer and doap:release describe a project:
#              the plug-in is declared a doap:Project too. An empty
#              foaf:mbox <> would name the file itself; it goes.
#   ui.ttl     ui:noUserResize is a feature, not extension data, and
#              opts:interface is extension data, not a feature: each is
#              dropped from the list it does not belong to.
#   manifest   the framework's preset entries go; the bundle's own presets
#              (presets.ttl, written from the factory bank) replace them.

# The list a continuation line belongs to: the last "\tlv2:..." header.
/^\t[a-z0-9]+:[a-zA-Z]+$/ { list = $1 }
/^\t[a-z0-9]+:[a-zA-Z]+ / { list = $1 }

# The framework's preset entries run from their subject to the blank line.
/^<[^>]*:preset[0-9]+>$/ { skipping = 1 }
skipping { if ($0 == "") skipping = 0; next }

/^\tlv2:portProperty lv2:enumeration/ { next }
/^\t\tfoaf:mbox <> ;$/ { next }
/^@prefix doap:/ { describesProject = 1 }
describesProject && /^\ta lv2:(Instrument)?Plugin ;$/ { sub(/ ;$/, " , doap:Project ;"); print; next }
list == "lv2:extensionData" && /^\t\tui:noUserResize ,$/ { next }
list == "lv2:optionalFeature" && /^\t\topts:interface ,$/ { next }

{ print }
