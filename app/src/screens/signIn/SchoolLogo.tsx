import { useState } from 'react';

/** A school's logo; a graduation cap when there is none or it does not load. */
export function SchoolLogo(props: { url: string | null; size?: 'small' | 'large' }) {
  const [broken, setBroken] = useState<string | null>(null);
  const className = `school-logo school-logo--${props.size ?? 'small'}`;
  if (props.url === null || broken === props.url) {
    return (
      <span className={`${className} school-logo--icon`} aria-hidden="true" data-testid="school-logo-icon">
        <svg viewBox="0 0 24 24" focusable="false">
          <path d="M12 3 1 9l11 6 9-4.9V17h2V9L12 3z" />
          <path d="M5 13.2v4L12 21l7-3.8v-4L12 17l-7-3.8z" />
        </svg>
      </span>
    );
  }
  const url = props.url;
  return <img className={className} src={url} alt="" onError={() => setBroken(url)} />;
}
