# /proc/PID/smaps summed by what is mapped: one row per file (its base name),
# [heap], [stack] and the other kernel areas, "[anonymous]" for unnamed ones;
# largest RSS first, in KiB, then the totals.
# Usage: awk -f smaps_table.awk /proc/PID/smaps

/^[0-9a-f]+-[0-9a-f]+ / {
    name = $6
    if (name == "") name = "[anonymous]"
    else if (name !~ /^\[/) sub(/.*\//, "", name)
    names[name] = 1
    next
}
$1 == "Rss:"           { rss[name] += $2 }
$1 == "Pss:"           { pss[name] += $2 }
$1 == "Private_Clean:" { clean[name] += $2 }
$1 == "Private_Dirty:" { dirty[name] += $2 }
$1 == "Anonymous:"     { anon[name] += $2 }

END {
    # Few rows: an insertion sort keeps this portable to any awk.
    n = 0
    for (name in names) {
        if (rss[name] == 0) continue
        for (i = ++n; i > 1 && rss[order[i - 1]] < rss[name]; i--) order[i] = order[i - 1]
        order[i] = name
    }
    format = "%-28s %7s %7s %7s %7s %7s\n"
    printf format, "mapping (KiB)", "RSS", "PSS", "prv-cln", "prv-drt", "anon"
    for (i = 1; i <= n; i++) {
        name = order[i]
        printf format, name, rss[name], pss[name], clean[name], dirty[name], anon[name]
        total_rss += rss[name]; total_pss += pss[name]
        total_clean += clean[name]; total_dirty += dirty[name]; total_anon += anon[name]
    }
    printf format, "total", total_rss, total_pss, total_clean, total_dirty, total_anon
}
