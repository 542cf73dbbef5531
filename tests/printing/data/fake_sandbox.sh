#!/bin/sh
# Stands in for the sandbox program in the converter's tests. It finds the job folder after
# "--bind", notes its process id there, and then does what FAKE_SANDBOX says: "hang" never ends,
# "silent" ends at once without a PDF (as the office program does when it fails), "convert"
# writes a PDF where the converter looks for it, "liar" answers a picture far larger than any
# asked for; "link-convert" leaves a link to a file outside the job where the PDF belongs. The
# HTML renderer's modes ("render", "huge", "pieces", "large", "refuse", "crash", "detach", "link-render",
# "link-out-render") run the stand-in browser of fake_browser.py on the control pipe.
# "heic-large" stands in for the HEIC decoder with a photo of 14000 x 14000: "size" answers that
# size, "decode" writes a picture of the size asked after holding it a while, noting "start" and
# "end" in the file FAKE_HEIC_LOG.
# "real" runs the real sandbox with the arguments it was given up to the program, and in place of
# the program the shell script FAKE_PROGRAM: a converter that does what a hostile document may make
# it do, inside the sandbox as it is made.
job=
prev=
for a in "$@"; do
  if [ "$prev" = "--bind" ]; then job=$a; fi
  prev=$a
done
echo $$ > "$job/sandbox.pid"
case "$FAKE_SANDBOX" in
  real)
    count=0
    kept=0
    prev=
    for a in "$@"; do
      count=$((count + 1))
      if [ "$prev" = "--chdir" ]; then kept=$count; fi
      prev=$a
    done
    i=0
    for a in "$@"; do
      i=$((i + 1))
      if [ $i -le $kept ]; then set -- "$@" "$a"; fi
    done
    shift $count
    exec /usr/bin/bwrap "$@" /bin/sh -c "$FAKE_PROGRAM" ;;
  hang) exec sleep 600 ;;
  silent) exit 0 ;;
  convert) printf '%%PDF-1.4\n%% converted\n' > "$job/out/document.pdf" ;;
  render|huge|pieces|large|refuse|crash|detach|link-render|link-out-render)
    exec python3 "$(dirname "$0")/fake_browser.py" "$FAKE_SANDBOX" "$job" ;;
  liar) echo "picture 100000 100000" ;;
  heic-large)
    width=
    height=
    step=
    for a in "$@"; do
      case "$step" in
        decode) width=$a; step=width; continue ;;
        width) height=$a; step=done; continue ;;
      esac
      if [ "$a" = "decode" ]; then step=decode; fi
      if [ "$a" = "size" ]; then echo "size 14000 14000"; exit 0; fi
    done
    echo start >> "$FAKE_HEIC_LOG"
    sleep 0.3
    head -c $((width * height * 4)) /dev/zero > "$job/picture.rgb"
    echo end >> "$FAKE_HEIC_LOG"
    echo "picture $width $height" ;;
  link-convert) ln -s /etc/hostname "$job/out/document.pdf" ;;
esac
