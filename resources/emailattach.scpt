#!/bin/sh
# Drives the desktop's mail program for Kelvaro: opens its composer with the message (and the
# recording attached) through xdg-email. Called with a handler name and its parameters:
#   send_email_attach RECIPIENTS RECIPIENTS SUBJECT BODY ATTACHMENT SEND
#   create_email      RECIPIENTS RECIPIENTS SUBJECT BODY SEND
# The composer cannot be told to send by itself, so SEND only decides nothing here: the user sends
# from the composer. Exit status 0 is success; an error is written on standard error.
handler=$1
[ $# -ge 1 ] && shift
case "$handler" in
  send_email_attach)
    [ $# -eq 6 ] || { echo "send_email_attach takes 6 parameters, not $#" >&2; exit 2; }
    recipients=$1 subject=$3 body=$4 attachment=$5
    ;;
  create_email)
    [ $# -eq 5 ] || { echo "create_email takes 5 parameters, not $#" >&2; exit 2; }
    recipients=$1 subject=$3 body=$4 attachment=
    ;;
  *)
    echo "no handler \"$handler\"" >&2
    exit 2
    ;;
esac

# Each recipient of the comma-separated list as an argument of its own, without its blanks.
set -- --utf8 --subject "$subject" --body "$body"
[ -n "$attachment" ] && set -- "$@" --attach "$attachment"
rest=$recipients
while [ -n "$rest" ]; do
  case "$rest" in
    *,*) one=${rest%%,*} rest=${rest#*,} ;;
    *) one=$rest rest= ;;
  esac
  one=$(printf '%s' "$one" | tr -d ' \t')
  [ -n "$one" ] && set -- "$@" "$one"
done

# The mail program may stay in the foreground for as long as it runs: its answer is waited for
# only a while, with its output kept aside so nothing holds this script's own.
said=$(mktemp) || exit 2
trap 'rm -f "$said"' EXIT
xdg-email "$@" >/dev/null 2>"$said" </dev/null &
pid=$!
waited=0
while kill -0 "$pid" 2>/dev/null; do
  if [ "$waited" -ge 30 ]; then
    exit 0
  fi
  sleep 0.1
  waited=$((waited + 1))
done
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
  cat "$said" >&2
  [ -s "$said" ] || echo "xdg-email failed ($status)" >&2
fi
exit "$status"
