# Rewrites the scale points of an LV2 description so that their values lie
# in the parameter's own range. JUCE 7's LV2 wrapper writes each choice's
# value normalised to 0..1 next to a range of, say, 0..12, so hosts show and
# set the wrong choice. A parameter is rescaled only when its points end at
# 1 while its maximum is above 1, so a correct description passes unchanged.

function flush(   i, line, value)
{
    for (i = 1; i <= count; ++i)
    {
        line = block[i]
        if (rescale && line ~ /rdf:value/)
        {
            value = line
            sub(/.*rdf:value[ \t]+/, "", value)
            sub(/[ \t]*;.*/, "", value)
            sub(/rdf:value[ \t]+[^ \t;]+/, "rdf:value " int(minimum + value * (maximum - minimum) + 0.5), line)
        }
        print line
    }
    count = 0
}

function decide()
{
    rescale = (maximum > 1 && largest == 1)
}

/^plug:/ { decide(); flush(); minimum = 0; maximum = 0; largest = -1 }
/lv2:minimum/ { v = $0; sub(/.*lv2:minimum[ \t]+/, "", v); minimum = v + 0 }
/lv2:maximum/ { v = $0; sub(/.*lv2:maximum[ \t]+/, "", v); maximum = v + 0 }
/rdf:value/ { v = $0; sub(/.*rdf:value[ \t]+/, "", v); if (v + 0 > largest) largest = v + 0 }
{ block[++count] = $0 }
END { decide(); flush() }
