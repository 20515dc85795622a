# The results of a lab/run crowd: players.tsv, publisher.tsv, the samples, run.tsv and the
# summary. Sourced by lab/run after the crowd; it reads lab/run's variables.

# lab_group_figures COLUMN TITLE: one line a value of players.tsv's COLUMN (profile,
# access): how many players, the p50, p90 and max completion of those that finished, and
# the p50 over their own line's bound (own_bound_s: the installer over the line's download
# in payload terms).
lab_group_figures() {
  awk -F'\t' -v column="$1" -v title="$2" '
    NR == 1 { for (c = 1; c <= NF; c++) at[$c] = c; next }
    { g = $at[column]; n[g]++
      if ($at["ok"] == 1 && $at["byte_exact"] == 1) { t[g, ++k[g]] = $at["completion_s"]; own[g, k[g]] = $at["completion_s"] / $at["own_bound_s"] } }
    function sort(g, arr,   i, j, x) { for (i = 2; i <= k[g]; i++) for (j = i; j > 1 && arr[g, j - 1] > arr[g, j]; j--) { x = arr[g, j]; arr[g, j] = arr[g, j - 1]; arr[g, j - 1] = x } }
    function q(g, arr, p,   i) { i = int(p * k[g] + 0.999999); if (i < 1) i = 1; return arr[g, i] }
    END {
      printf "%s:\n", title
      for (g in n) {
        if (!k[g]) { printf "  %s: %d players, none finished\n", g, n[g]; continue }
        sort(g, t); sort(g, own)
        printf "  %s: %d players, %d finished: p50 %.1f s (%.2f of its own line'"'"'s bound), p90 %.1f s, max %.1f s\n", \
          g, n[g], k[g], q(g, t, 0.5), q(g, own, 0.5), q(g, t, 0.9), t[g, k[g]]
      }
    }' "$out/players.tsv"
}

lab_write_results() {
  local reference i line got exact completion restarted mishap e
  reference=$(sha1sum <"$installer" | cut -d' ' -f1)
  e=$(bound payload_share)
  {
    printf 'player\tprofile\tdown_mbit\tup_mbit\tstays\tarrival_s\tok\tstep\tcompletion_s\tratio_t_star\tbytes\tbyte_exact\tcpu_s\tpeak_rss_kib\tfile_errors\trestarted_s\tended_s\tredundant_bytes'
    printf '\tdelay_ms\taccess\telapsed_s\taway_s\tstarts\tmishap\tdone_s\town_bound_s\tcheck_s\tfinish_s\n'
    for (( i = 0; i < players; i++ )); do
      line=$(lab_client_result "$work/players/$i/result")
      field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$line"; }
      crowd() { awk -F'\t' -v id="$i" -v key="$1" 'NR == 1 { for (c = 1; c <= NF; c++) at[$c] = c; next } $1 == id { print $at[key] }' "$work/crowd.tsv"; }
      got=$work/players/$i/download/$installer_name
      exact=0
      [ -f "$got" ] && [ "$(sha1sum <"$got" | cut -d' ' -f1)" = "$reference" ] && exact=1
      completion=$(crowd completion_s)
      restarted=$(awk -F'\t' -v id="$i" '$2 == "kill" && $3 == id && NF == 3 { print $1 }' "$work/crowd.tsv.events" 2>/dev/null)
      mishap=""
      (( player_killed[i] )) && mishap=kill
      (( player_pauses[i] )) && mishap=pause
      (( player_quits[i] )) && mishap=quit
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s' "$i" "${player_profile[i]}" \
        "$(awk -v k="${player_down[i]}" 'BEGIN { print k / 1000 }')" "$(awk -v k="${player_up[i]}" 'BEGIN { print k / 1000 }')" \
        "${player_stays[i]}" "$(crowd started_s)" "$([ -n "$completion" ] && echo 1 || echo 0)" \
        "$(field step || true)" "$completion" \
        "$(awk -v c="${completion:-0}" -v t="$t_star" 'BEGIN { printf "%.2f\n", c / t }')" \
        "$(field bytes | grep . || stat -c %s "$got" 2>/dev/null || echo 0)" "$exact" "$(crowd cpu_s)" "$(crowd peak_rss_kib)" \
        "$(field file_errors | grep . || echo 0)" "$restarted" "$(crowd ended_s)" "$(field redundant_bytes)"
      printf '\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${player_delay[i]}" "${player_access[i]}" "$(crowd elapsed_s)" \
        "$(crowd away_s)" "$(crowd starts)" "$mishap" "$(crowd done_s)" \
        "$(awk -v f="$size_bytes" -v d="${player_down[i]}" -v e="$e" 'BEGIN { printf "%.3f\n", f * 8 / (d * 1000 * e) }')" \
        "$(field check_s)" "$(field finish_s)"
    done
  } >"$out/players.tsv"
  for (( i = 0; i < players; i++ )); do
    cp "$work/players/$i/trace.log" "$out/player$i.log" 2>/dev/null
    cp "$work/players/$i/trace.failure.txt" "$out/player$i.failure.txt" 2>/dev/null
    cp "$work/players/$i/router/miniupnpd.log" "$out/router$i.log" 2>/dev/null
  done

  # Payload as each server counts it (nginx: body bytes written to its sockets, which
  # includes what was still queued when a player hung up) and what left its link.
  {
    printf 'source\tbytes\tlink_bytes\n'
    printf 'nginx\t%s\t%s\n' "$(lab_nginx_bytes "$work/webseed/access.log" /files/)" "$(lab_link_sent web "$web_index")"
    for (( k = 1; k <= seeders; k++ )); do
      printf 'seeder%d\t%s\t%s\n' "$k" "$(sed -n 's/^uploaded=//p' "$work/state/seeder$k" 2>/dev/null)" \
        "$(lab_link_sent "seeder$k" "$k")"
    done
  } >"$out/publisher.tsv"
  cp "$work/cpu.samples" "$out/cpu.tsv" 2>/dev/null
  cp "$work/links.samples" "$out/links.tsv" 2>/dev/null
  sort -n "$fault_log" >"$out/faults.log" 2>/dev/null
  cp "$work/crowd.plan" "$out/crowd.plan" 2>/dev/null
  # How much of what the players' uplinks may carry they carried while anyone downloaded.
  local uplink_use
  uplink_use=$("$lab_python" "$lab_dir/uplink_use.py" "$out/players.tsv" "$out/links.tsv" \
    --started "${started:-0}" --first-player-link "$first_player_link" --up-rate "$effective_up_rate" \
    --ack-share "$ack_share" 2>/dev/null || echo "n/a")

  # Each player's CPU seconds per MiB its line carried down and up, up to its completion:
  # four columns at the end of players.tsv, and the medians.
  local cpu_per_mib
  cpu_per_mib=$("$lab_python" "$lab_dir/cpu_per_mib.py" "$out" --write ${started:+--started "$started"} \
    --first-player-link "$first_player_link" --ack-share "$ack_share" 2>/dev/null || true)
  [ -n "$cpu_per_mib" ] || cpu_per_mib="- -"

  local reports machine_cpu uprate_text served redundant served_link faults mishaps
  reports=$(sed -n 's/^reports=//p' "$work/state/reports" 2>/dev/null)
  reports=${reports:-0}
  machine_cpu=$(lab_cpu_mean "$work/cpu.samples")
  local cpus_text=""
  [ -n "${LAB_CPUS:-}" ] &&
    cpus_text=" of CPUs ${LAB_CPUS// /,} (the whole machine $(lab_cpu_mean "$work/cpu.samples" all) %)"
  uprate_text="$effective_up_rate"
  [ "$client" = engine ] || uprate_text="none ($client takes no document: line caps)"
  served=$(awk -F'\t' 'NR > 1 { sum += $2 } END { printf "%d\n", sum }' "$out/publisher.tsv")
  # Payload the players got twice or that failed its check (the engine's players say).
  redundant=$(awk -F'\t' 'NR > 1 { sum += $18 } END { printf "%d\n", sum }' "$out/players.tsv")
  served_link=$(awk -F'\t' 'NR > 1 { sum += $3 } END { printf "%d\n", sum }' "$out/publisher.tsv")
  faults=$(grep -c . "$out/faults.log" 2>/dev/null)
  mishaps=$(awk -F'\t' 'NR > 1 && $24 != "" { n[$24]++ } END { for (m in n) printf "%s%d %s", (s++ ? ", " : ""), n[m], m }' "$out/players.tsv")
  # The engine's own steps around the download, medians and maxima over the players.
  local steps=""
  [ "$client" = engine ] && steps=$(awk -F'\t' '
    NR == 1 { for (c = 1; c <= NF; c++) at[$c] = c; next }
    $at["check_s"] != "" { check[++k] = $at["check_s"] }
    $at["finish_s"] != "" { finish[++j] = $at["finish_s"] }
    function sort(a, n,   i, l, x) { for (i = 2; i <= n; i++) for (l = i; l > 1 && a[l - 1] > a[l]; l--) { x = a[l]; a[l] = a[l - 1]; a[l - 1] = x } }
    END {
      if (!k || !j) exit
      sort(check, k); sort(finish, j)
      printf "the engine\047s own steps: version check p50 %.2f s (max %.2f), report and seeding after the download p50 %.2f s (max %.2f)", \
        check[int((k + 1) / 2)], check[k], finish[int((j + 1) / 2)], finish[j]
    }' "$out/players.tsv")
  {
    # Completion times of the players that finished byte for byte, ascending.
    awk -F'\t' 'NR > 1 && $7 == 1 && $12 == 1 { print $9 }' "$out/players.tsv" | sort -n |
      awk -v n="$players" -v f="$size_bytes" -v t="$t_star" -v tl="$t_star_line" -v e="$(bound payload_share)" \
        -v ack="$ack_share" -v reports="$reports" -v served="$served" -v link="$served_link" \
        -v cpu="$machine_cpu" -v cpus="$cpus_text" -v players_cpu="$(lab_players_cpu "$out/players.tsv" "$work/cpu.samples")" -v size="$size_mib" -v piece="$piece_kib" -v arrival="$arrival" \
        -v profile="$profile" -v scale="$rate_scale" -v w="$webseed_mbit" -v k="$seeders" -v s="$seeder_mbit" \
        -v uprate="$uprate_text" -v client="$client" -v t_http="$t_http" -v uplink="$uplink_use" \
        -v faults="$faults" -v mishaps="$mishaps" -v redundant="$redundant" -v waiter="${waiter_cpu:-?}" \
        -v load_before="$load_before" -v load_after="$load_after" -v per_mib="$cpu_per_mib" -v steps="$steps" '
      { times[good++] = $1 }
      function pick(q,   i) { i = int(q * good + 0.999999) - 1; if (i < 0) i = 0; return times[i] }
      END {
        printf "crowd: %d players (%s%s), client %s, %s, %d MiB in %d KiB pieces, web seed %s Mbit/s, %d seeders at %s Mbit/s, upRate %s\n", n, profile, (scale != 1) ? " at " scale " of their rates" : "", client, arrival, size, piece, w, k, s, uprate
        printf "T*: %.1f s in payload terms (%.1f s on the lines\047 rates; a line carries payload at %.3f of its rate, an uplink also its download\047s acknowledgements, %.1f %% of it)", t, tl, e, 100 * ack
        if (client == "http") printf "; HTTP alone: %.1f s", t_http
        printf "\n"
        if (good) printf "completion: p50 %.1f s (%.2f T*), p90 %.1f s (%.2f T*), max %.1f s (%.2f T*)\n", pick(0.5), pick(0.5) / t, pick(0.9), pick(0.9) / t, times[good - 1], times[good - 1] / t
        if (mishaps != "") printf "mishaps: %s (completion leaves out the time paused or away)\n", mishaps
        printf "publisher share: %.3f (%.0f of %.0f bytes); on its links %.3f\n", served / (n * f), served, n * f, link / (n * f)
        if (client == "engine") printf "arrived twice or failed the hash check: %.0f bytes (%.2f %% of N*F)\n", redundant, 100 * redundant / (n * f)
        printf "failures: %d of %d\n", n - good, n
        if (faults > 0) printf "faults and mishaps: %d carried out (faults.log)\n", faults
        printf "players\047 uplinks while anyone downloaded: %s\n", uplink
        if (client == "engine") printf "reports: %d of %d\n", reports, n
        else printf "reports: %d (%s sends none)\n", reports, client
        if (steps != "") printf "%s\n", steps
        split(per_mib, m, " ")
        printf "players\047 CPU per MiB on their lines up to completion: median %s s a MiB down, %s s a MiB up\n", m[1], m[2]
        printf "harness: one waiter for every player, %s CPU s (in no player\047s figures)\n", waiter
        printf "machine CPU: %s %% mean%s (the players: %s); load average %s before, %s after\n", cpu, cpus, players_cpu, load_before, load_after
      }'
    if [ "$(cut -f2 "$work/plan.tsv" | sort -u | wc -l)" -gt 2 ]; then lab_group_figures profile "by line profile"; fi
    if [ "$(cut -f6 "$work/plan.tsv" | sort -u | wc -l)" -gt 2 ]; then lab_group_figures access "by home router"; fi
    sed 's/^/condition: /' "$out/conditions.txt"
    sed 's/^/after: /' "$work/after.txt"
  } | tee "$out/summary.txt"

  # The run's figures for lab/compare, one "key<TAB>value" a line.
  {
    printf 'client\t%s\nplayers\t%s\npiece_bytes\t%s\nsize_bytes\t%s\nt_star_s\t%s\nt_star_line_s\t%s\nt_http_s\t%s\n' \
      "$client" "$players" "$(( piece_kib * 1024 ))" "$size_bytes" "$t_star" "$t_star_line" "$t_http"
    printf 'publisher_bytes\t%s\npublisher_link_bytes\t%s\nmachine_cpu_pct\t%s\nreports\t%s\nuplink_use\t%s\nredundant_bytes\t%s\n' \
      "$served" "$served_link" "$machine_cpu" "$reports" "${uplink_use%% *}" "$redundant"
    printf 'waiter_cpu_s\t%s\nload_before\t%s\nload_after\t%s\narrival\t%s\nprofile\t%s\nrate_scale\t%s\n' \
      "${waiter_cpu:-}" "$load_before" "$load_after" "$arrival" "$profile" "$rate_scale"
    printf 'nat_share\t%s\nupnp_share\t%s\nloss_pct\t%s\ndelay\t%s\ncc\t%s\ndocument\t%s\n' \
      "$nat_share" "$upnp_share" "$loss" "$delay" "${cc:-default}" "$( (( document_defaults )) && echo defaults || echo recommended)"
    printf 'crowd_started_epoch\t%s\nfirst_player_link\t%s\nack_share\t%s\ncpu_s_per_mib_down\t%s\ncpu_s_per_mib_up\t%s\n' \
      "${started:-}" "$first_player_link" "$ack_share" "${cpu_per_mib% *}" "${cpu_per_mib#* }"
  } >"$out/run.tsv"

  local failures
  failures=$(awk -F'\t' 'NR > 1 && !($7 == 1 && $12 == 1)' "$out/players.tsv" | wc -l)
  if [ "$client" = engine ]; then
    (( failures == 0 && reports == players ))
  else
    (( failures == 0 ))
  fi
}
